/*
 * A flag under a mutex carries the signal: set() raises it and one wait clears it, so several sets
 * before a wait count once.
 */
#include "platform/auto_reset_event.h"

namespace platform {

void AutoResetEvent::set()
{
    std::lock_guard lock(mutex_);
    signalled_ = true;
    cv_.notify_one();
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The predicate filters spurious wake-ups and returns at once when already signalled.
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}

void AutoResetEvent::wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

} // namespace platform
