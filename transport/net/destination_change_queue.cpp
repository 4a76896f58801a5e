/*
 * Hands destination changes from the settings side to the destination thread in order, under one
 * mutex and condition variable. Queuing or stopping wakes the waiters, and each waiter rechecks
 * its own predicate. Taking an addition also scans the rest of the queue for its removal, so a
 * destination that is already unwanted is not handed out.
 */
#include "transport/net/destination_change_queue.h"

#include <algorithm>

int32_t DestinationChangeQueue::queueAdd(const std::string& host, const std::string& port,
                                         const std::string& interfaceName, bool useQos)
{
    std::lock_guard lock(mutex_);
    const int32_t id = nextDestinationId_++;
    changes_.push_back({host, port, interfaceName, useQos, id, false});
    // Wakes every waiter, since a single wake-up could land on waitForStop, which ignores changes.
    condition_.notify_all();
    return id;
}

void DestinationChangeQueue::queueErase(int32_t destinationId)
{
    std::lock_guard lock(mutex_);
    changes_.push_back({{}, {}, {}, false, destinationId, true});
    condition_.notify_all();
}

std::optional<DestinationChange> DestinationChangeQueue::next(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return stopped_ || !changes_.empty(); };
    for (;;) {
        if (deadline == Clock::time_point::max())
            condition_.wait(lock, ready);
        else if (!condition_.wait_until(lock, deadline, ready))
            return {};
        // A stop wins over waiting changes, which then stay undelivered.
        if (stopped_) return {};
        DestinationChange change = std::move(changes_.front());
        changes_.pop_front();
        if (change.erase) return change;
        // With add 3, add 4, erase 3 queued, add 3 finds its removal, both vanish, and the loop
        // returns add 4.
        const auto cancel = std::find_if(changes_.begin(), changes_.end(), [&](const DestinationChange& later) {
            return later.erase && later.destinationId == change.destinationId;
        });
        if (cancel == changes_.end()) return change;
        changes_.erase(cancel);
    }
}

bool DestinationChangeQueue::waitForStop(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return condition_.wait_until(lock, deadline, [this] { return stopped_; });
}

void DestinationChangeQueue::stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    condition_.notify_all();
}

bool DestinationChangeQueue::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}
