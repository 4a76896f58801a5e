/*
 * Reads the system clocks through one helper that scales seconds and nanoseconds to the wanted
 * unit.
 */
#include "platform/clock.h"

namespace platform {

namespace {
int64_t read(clockid_t id, int64_t unitNs)
{
    timespec ts{};
    clock_gettime(id, &ts);
    // For unitNs 100, 2 s and 350 ns give 2 * 10,000,000 + 3 = 20,000,003; unitNs must divide a
    // second evenly.
    return static_cast<int64_t>(ts.tv_sec) * (1'000'000'000 / unitNs) + ts.tv_nsec / unitNs;
}
} // namespace

int64_t monotonicNanoseconds() { return read(CLOCK_MONOTONIC, 1); }

int64_t wallClock100ns() { return read(CLOCK_REALTIME, 100); }

int64_t wallClockSeconds() { return wallClock100ns() / 10'000'000; }

std::tm localTime(int64_t secondsSince1970)
{
    const time_t t = static_cast<time_t>(secondsSince1970);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

} // namespace platform
