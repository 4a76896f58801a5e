#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(Clock, WallClockIsIn100nsUnitsSince1970)
{
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t units = platform::wallClock100ns();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(units / 10'000'000, before);
    EXPECT_LE(units / 10'000'000, after);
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
