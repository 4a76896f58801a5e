#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// An event that wakes one wait and then resets itself; a set() with no waiter
// is remembered until the next wait.
class AutoResetEvent {
public:
    void set();
    // Returns true when the event was set, false on time-out.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

} // namespace platform
