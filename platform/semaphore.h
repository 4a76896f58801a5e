#pragma once

#include "platform/non_copyable.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The counting hand-off between two threads. A consumer takes one unit or a
// whole block of units; wake() makes its wait return without a unit. A wake
// that finds no waiter is remembered until the next wait, so a stop request
// issued just before a consumer blocks is never lost.
class Semaphore : NonCopyable {
public:
    // Adds n units and wakes the waiters.
    void release(int32_t n = 1);
    // Discards the units and makes the current or next wait return without one.
    void wake();
    // Discards the units; the flags stay.
    void reset();
    // Discards the units and a remembered wake: a fresh start for a new pair of threads.
    void clear();

    // Each wait returns true when it took units, false when woken (or timed out).
    bool take() { return takeMany(1); }
    bool takeMany(int32_t n);
    // Waits at most about period seconds for at least one unit, then takes all present.
    bool takeAllTimed(double periodSeconds);

    int32_t available() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    int32_t count_ = 0;
    bool waiting_ = false;
    bool woken_ = false;
};
