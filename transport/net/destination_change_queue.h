#pragma once

#include "platform/non_copyable.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// One change of the destination set.
struct DestinationChange {
    std::string host;
    std::string port;          // decimal text
    std::string interfaceName; // empty: no binding
    bool useQos = false;
    int32_t destinationId = -1;
    bool erase = false;        // true: remove the destination with this id
};

// The changes that applying the settings hands to the destination thread, in
// order. A change is never refused, so no change made in the browser is lost
// however many wait. An addition that a removal of the same id follows before
// the thread reaches it is dropped together with that removal.
class DestinationChangeQueue : NonCopyable {
public:
    using Clock = std::chrono::steady_clock;

    // Writer side (the settings apply). Returns the new destination's id.
    int32_t queueAdd(const std::string& host, const std::string& port, const std::string& interfaceName,
                     bool useQos);
    void queueErase(int32_t destinationId);

    // Destination thread: the next change, or nothing when the deadline passed
    // or the queue was stopped.
    std::optional<DestinationChange> next(Clock::time_point deadline);
    // Waits until the deadline or a stop; true when stopped.
    bool waitForStop(Clock::time_point deadline);

    void stop();
    bool stopped() const;

private:
    void push(DestinationChange change);

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<DestinationChange> changes_;
    int32_t nextDestinationId_ = 0;
    bool stopped_ = false;
};
