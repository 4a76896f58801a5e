#pragma once

#include <cstdint>
#include <functional>

class ParamTree;

// The uptime text ("2 days, 3:04:05") of a tree that registers the uptime
// read-out (id 12262). The time counts from the first refresh that finds the
// read-out, not from the start of the process. Not thread-safe: the caller
// serialises the refreshes.
class UptimeReadout {
public:
    using Clock = std::function<int64_t()>;  // monotonic nanoseconds

    UptimeReadout();
    explicit UptimeReadout(Clock clock);

    // Sets the read-out's text; does nothing (and starts no count) without one.
    void refresh(ParamTree& tree);

private:
    Clock clock_;
    int64_t start_ = 0;
    bool started_ = false;
};
