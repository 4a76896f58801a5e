/*
 * Keeps a unit count and a remembered wake under one mutex, with one condition variable for all
 * waiters. Both waits loop until enough units or a wake are there. A wake wins over units present
 * and is used up by the first wait that sees it.
 */
#include "platform/semaphore.h"

#include <chrono>

void Semaphore::release(int32_t n)
{
    {
        std::lock_guard lock(mutex_);
        count_ += n;
    }
    // Waiters may ask for different numbers of units, so waking just one could pick one that still
    // lacks enough.
    condition_.notify_all();
}

void Semaphore::wake()
{
    std::lock_guard lock(mutex_);
    woken_ = true;
    count_ = 0;
    condition_.notify_all();
}

void Semaphore::reset()
{
    std::lock_guard lock(mutex_);
    count_ = 0;
}

void Semaphore::clear()
{
    std::lock_guard lock(mutex_);
    count_ = 0;
    woken_ = false;
}

int32_t Semaphore::available() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

bool Semaphore::takeMany(int32_t n)
{
    std::unique_lock lock(mutex_);
    // Nothing is taken in part: with n at 4 and 3 units present, the wait goes on and the 3 stay.
    while (!woken_ && count_ < n) {
        waiting_ = true;
        condition_.wait(lock);
    }
    waiting_ = false;
    if (woken_) {
        woken_ = false;
        return false;
    }
    count_ -= n;
    return true;
}

bool Semaphore::takeAllTimed(double periodSeconds)
{
    std::unique_lock lock(mutex_);
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(periodSeconds * 1e9));
    while (!woken_ && count_ < 1) {
        waiting_ = true;
        const auto deadline = std::chrono::steady_clock::now() + (period.count() > 0 ? period : std::chrono::nanoseconds(0));
        // A timeout alone does not decide: units or a wake that arrived before the mutex was
        // regained still count.
        if (condition_.wait_until(lock, deadline) == std::cv_status::timeout && !woken_ && count_ < 1) {
            waiting_ = false;
            return false;
        }
    }
    waiting_ = false;
    if (woken_) {
        woken_ = false;
        return false;
    }
    count_ = 0;
    return true;
}
