#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

// Monotonic time in nanoseconds (never jumps with the wall clock).
int64_t monotonicNanoseconds();
// A source of monotonic nanoseconds: monotonicNanoseconds, or a test's own
// clock that moves only when the test says.
using MonotonicClock = std::function<int64_t()>;

// Wall-clock time in 100-ns units since 1970-01-01 00:00:00 UTC.
int64_t wallClock100ns();

// Whole seconds since 1970-01-01 00:00:00 UTC.
int64_t wallClockSeconds();

// The local calendar time of a moment given in seconds since 1970 (localtime_r).
std::tm localTime(int64_t secondsSince1970);

} // namespace platform
