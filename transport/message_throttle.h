#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <limits>

// Lets a message that can repeat with every packet or group through at most
// once per interval, so that a lasting fault cannot flood the log and the
// interface's error list. Owned and used by one thread.
class MessageThrottle {
public:
    static constexpr int64_t kDefaultIntervalNs = 5'000'000'000;

    explicit MessageThrottle(int64_t intervalNs = kDefaultIntervalNs) : interval_(intervalNs) {}

    bool allow()
    {
        const int64_t now = platform::monotonicNanoseconds();
        if (now < next_) return false;
        next_ = now + interval_;
        return true;
    }

private:
    int64_t interval_;
    int64_t next_ = std::numeric_limits<int64_t>::min();
};
