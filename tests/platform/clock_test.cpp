#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

// Checked against the standard library's precise wall clock: time() reads
// a coarse one that lags it by up to a tick, so at the turn of a second it
// can still say the second before.
TEST(Clock, WallClockIsIn100nsUnitsSince1970)
{
    const auto since1970 = [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    };
    const int64_t before = since1970();
    const int64_t units = platform::wallClock100ns();
    const int64_t after = since1970();
    EXPECT_GE(units, before);
    EXPECT_LE(units, after);
}

TEST(Clock, MonotonicNeverGoesBack)
{
    int64_t last = platform::monotonicNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = platform::monotonicNanoseconds();
        ASSERT_GE(now, last);
        last = now;
    }
}
