#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

// Long work that must not run side by side (a key's derivation holds 32 MiB
// and a core for a second or more), done one job at a time in the order the
// jobs were asked for. A job takes its place while the server mutex is held;
// it waits for its turn with the mutex let go; and its turn ends when its
// place is let go, once the job is done under the mutex again (its result
// stored, or none when the job failed), so results are stored in the order
// of the places too.
//
// Results are stored in the order the requests that asked for them arrived
// (ServerMutex::arrive), whatever their address: a result is stored only
// when no result of a later request has been stored (claimStore), be it
// a job's or one made at once, without the line (a key typed in). A job that
// finds such a later result stored when its turn comes is not done.
//
// Each address has at most one job waiting, whose worker the wait holds: a
// later job of the address takes its place, and only the last one asked for
// is done (a job's result replaces the one before). Which is later is told
// by the requests' arrival (ServerMutex::arrive), not by the order their
// workers reach the line, so an address's results are stored in the order
// its requests came, and a job that reaches the line after a later one of
// its address is passed over.
class WorkLine {
public:
    class Place {
    public:
        Place(WorkLine& line, uint32_t address, uint64_t arrival);
        // Ends the turn, or leaves the line before it.
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        // Waits for the turn: true when it came, false when a later job of
        // the address took the place first or a later request's result was
        // stored (the job is not done). Throws ReplyDropped when the stop
        // begins first.
        bool awaitTurn();

    private:
        friend class WorkLine;
        WorkLine& line_;
        const uint32_t address_;
        const uint64_t arrival_;
        // Whether a later job of the address took the place (or came before it).
        bool passedOver_ = false;
    };

    // Right before a result is stored, by a job or at once: false when the
    // result of a request that arrived after arrival was stored already
    // (this one is then not stored); otherwise true, and arrival is the
    // latest stored from then on. The caller stores what it claimed before
    // another can claim (under the server mutex).
    bool claimStore(uint64_t arrival);
    // Every job still waiting, and every one that comes, is dropped.
    void stop();
    // Jobs that have taken a place and wait for their turn now.
    std::size_t waitingJobs();
    // Waits until n jobs wait for their turn; false when they did not
    // within limit.
    bool awaitWaitingJobs(std::size_t n, std::chrono::milliseconds limit);

private:
    // Under mutex_: true when the job may take its place (no later job of
    // its address came before it), after passing over the address's job that
    // waits for its turn.
    bool admit(uint32_t address, uint64_t arrival);
    // Under mutex_: keeps the latest arrival of at most kRememberedAddresses
    // addresses, forgetting those of addresses with no place in the line
    // (keep aside), the longest ago first.
    void forgetOldArrivals(uint32_t keep);
    // Under mutex_: the places behind the one that has its turn.
    std::size_t waitingUnlocked() const { return places_.empty() ? 0 : places_.size() - 1; }

    // Addresses whose latest arrival is kept. A job of an address that was
    // forgotten is taken as it comes: it would have had to be on its way
    // while this many other addresses' jobs came after it.
    static constexpr std::size_t kRememberedAddresses = 256;

    std::mutex mutex_;
    // Notified whenever a place is taken or let go, and at the stop.
    std::condition_variable lineChanged_;
    // The places in the order they were taken; the first one has its turn.
    std::vector<Place*> places_;
    // The arrival of each address's latest job that took a place.
    std::unordered_map<uint32_t, uint64_t> latestArrival_;
    // The arrival of the latest request whose result was stored.
    uint64_t latestStored_ = 0;
    bool stopping_ = false;
};
