#pragma once

#include "web/server/address_turns.h"
#include "web/server/server_limits.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The server mutex: the sessions, the parameters and the graphs' workspace
// serve one request at a time. Its time is shared by address, as every bound
// of the server is: requests waiting for it are served round-robin by the
// address they come from, the addresses in the order they came
// (AddressTurns) and of each address the lowest number first, and a reply
// built in steps (a page's update) lets the waiting addresses in between
// two of them once it has had its turn's time (yieldTurn). So however
// many such requests one address sends, a request from another waits for no
// more than a turn of each address ahead of it; and a reply of many short
// steps is not cut into as many turns, each behind every other address. A
// reply that does not yield holds the mutex until it is built.
//
// Once the stop has begun, a reply that let the mutex go (to yield, or for a
// wait) and takes it back is not built further: the take-back throws
// ReplyDropped with the mutex held again, and the request's handler lets it
// go and resets the connection. So the stop never waits out the replies under
// way, each for another round of every address.
struct ReplyDropped {};

class ServerMutex {
public:
    // The next number in the order requests arrive, taken as each arrives
    // (a head found whole by the listener, a frame read whole by its worker),
    // not when a worker takes it up: without a lock, for the listener too.
    uint64_t arrive() { return nextOrder_++; }
    // The numbers arrive() has handed out so far.
    uint64_t arrivals() const { return nextOrder_; }
    // address: the peer the request comes from; arrival: its number from
    // arrive(), which fixes its place among the requests of its address that
    // wait for the mutex, whatever order their workers reach it in. A request
    // that finds the mutex free and nobody waiting takes it at once, whatever
    // its number. False when the mutex was not granted within wait (the
    // request is not served).
    bool lockFor(uint32_t address, uint64_t arrival, std::chrono::milliseconds wait);
    // Waits with no limit, numbered by arrive() as it asks.
    void lock(uint32_t address);
    // Taken for no peer (address 0, which no peer has).
    void lock() { lock(0); }
    void unlock();

    // For the holder, between two steps of its reply: when it has held the
    // mutex for its turn's time and a request from another address waits,
    // the mutex goes round the waiting addresses and this returns once the
    // holder's turn has come again; otherwise at once. Throws ReplyDropped
    // once the stop has begun.
    void yieldTurn();
    // For the holder: runs work with the mutex let go, then takes it back in
    // turn (also when work throws), numbered anew as it asks: behind the
    // requests of its address that arrived during work, unlike a yield's
    // take-back, which keeps its number. Throws ReplyDropped when the stop
    // began meanwhile.
    void runReleased(const std::function<void()>& work);
    // The stop has begun: take-backs from now on throw ReplyDropped.
    void beginStop();
    // The time a turn lasts before yieldTurn gives way (kMutexTurn).
    void setTurnTime(std::chrono::nanoseconds turnTime);
    // How long a request waits for its first take before it is refused
    // (kMutexWait). A test that lines requests up behind the mutex it holds
    // lengthens it: on a loaded machine the line can take longer to form.
    void setFirstTakeWait(std::chrono::milliseconds wait);
    std::chrono::milliseconds firstTakeWait();
    // Requests waiting for their turn now.
    std::size_t waitingRequests();
    // Waits until n requests wait for their turn; false when they did not
    // within limit.
    bool awaitWaitingRequests(std::size_t n, std::chrono::milliseconds limit);

private:
    struct Waiter {
        uint32_t address = 0;
        // Its place among the waiting requests of its address: the lowest goes first.
        uint64_t order = 0;
        bool granted = false;
        // Each waiter is woken on its own, only when its turn has come: a
        // hand-over wakes one thread, not every waiting one.
        std::condition_variable turn;
    };

    // Waits in turn until granted, or until the deadline when there is one.
    bool acquire(std::unique_lock<std::mutex>& lock, Waiter& waiter,
                 std::optional<std::chrono::steady_clock::time_point> deadline);
    // Gives the mutex to the next waiter in turn, or frees it.
    void handOver();
    void beginTurn(const Waiter& waiter);
    bool otherAddressWaits() const;
    // Whether a request of address waits.
    bool waits(uint32_t address) const;
    // Under mutex_, held again: throws ReplyDropped once the stop has begun.
    void dropOnceStopped() const;

    std::mutex mutex_;
    bool held_ = false;
    bool stopping_ = false;
    uint32_t holder_ = 0;
    uint64_t holderOrder_ = 0;
    std::atomic<uint64_t> nextOrder_{0};
    std::vector<Waiter*> waiting_;
    // The addresses of waiting_, in the order of their turns.
    AddressTurns turns_;
    // Notified whenever waiting_ changes.
    std::condition_variable waitingChanged_;
    std::chrono::nanoseconds turnTime_ = server_limits::kMutexTurn;
    std::chrono::milliseconds firstTakeWait_ = server_limits::kMutexWait;
    std::chrono::steady_clock::time_point turnBegan_;
};
