#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Long work that must not run side by side (a key's derivation holds 32 MiB
// and a core for a second or more), done one job at a time in the order the
// jobs were asked for. A job takes its place while the server mutex is held,
// so places follow the order the requests were served in; it waits for its
// turn with the mutex let go; and its turn ends when its place is let go,
// once the job has stored its result under the mutex again, so results are
// stored in the order of the places too.
class WorkLine {
public:
    class Place {
    public:
        explicit Place(WorkLine& line);
        // Ends the turn, or leaves the line before it.
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        // Waits for the turn; throws ReplyDropped when the stop begins first.
        void awaitTurn();

    private:
        WorkLine& line_;
        const uint64_t number_;
    };

    // Every job still waiting, and every one that comes, is dropped.
    void stop();
    // Jobs waiting for their turn now.
    std::size_t waitingJobs();

private:
    std::mutex mutex_;
    std::condition_variable turnChanged_;
    uint64_t nextPlace_ = 0;
    uint64_t serving_ = 0;
    std::size_t waiting_ = 0;
    // Places let go before their turn came: the turn passes over them.
    std::vector<uint64_t> left_;
    bool stopping_ = false;
};
