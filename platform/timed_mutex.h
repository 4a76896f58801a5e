#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

// A mutex with a bounded wait. try_lock_for polls try_lock in 1 ms steps
// rather than calling pthread_mutex_clocklock, which the thread sanitizer of
// this tool chain does not see (it then reports every unlock as foreign).
// Meant for locks that are rarely contended and waited on for long.
class TimedMutex {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

    template <class Rep, class Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!mutex_.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::mutex mutex_;
};

} // namespace platform
