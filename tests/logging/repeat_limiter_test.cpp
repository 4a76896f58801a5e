#include "logging/repeat_limiter.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kSecond = RepeatLimiter::kSecondNs;

TEST(RepeatLimiterTest, LetsABurstThroughThenOnePerInterval)
{
    RepeatLimiter limiter(kSecond);
    int64_t now = 10 * kSecond;
    for (int i = 0; i < RepeatLimiter::kDefaultBurst; ++i) EXPECT_EQ(limiter.admit(now), 0) << i;
    EXPECT_EQ(limiter.admit(now), -1);
    EXPECT_EQ(limiter.admit(now + kSecond / 2), -1);
    EXPECT_EQ(limiter.admit(now + kSecond), 2); // two were held back before it
    EXPECT_EQ(limiter.admit(now + kSecond), -1);
    // A long quiet spell earns the whole burst back, no more.
    now += 100 * kSecond;
    for (int i = 0; i < RepeatLimiter::kDefaultBurst; ++i) EXPECT_GE(limiter.admit(now), 0) << i;
    EXPECT_EQ(limiter.admit(now), -1);

    RepeatLimiter slow; // a minute unless told otherwise
    for (int i = 0; i < RepeatLimiter::kDefaultBurst; ++i) slow.admit(0);
    EXPECT_EQ(slow.admit(30 * kSecond), -1);
    EXPECT_EQ(slow.admit(60 * kSecond), 1);
}

// With a burst of one the interval runs from the last occurrence reported, not
// on a fixed grid: one reported at 7 s holds everything back until 12 s.
TEST(RepeatLimiterTest, BurstOfOneReportsAWholeIntervalAfterTheLastReport)
{
    RepeatLimiter limiter(5 * kSecond, 1);
    struct Step {
        int64_t nowNs;
        int64_t expected;
    };
    constexpr Step kSteps[] = {
        {0, 0},
        {kSecond, -1},
        {5 * kSecond - 1, -1},
        {7 * kSecond, 2},
        {11 * kSecond, -1},
        {12 * kSecond - 1, -1},
        {12 * kSecond, 2},
        {100 * kSecond, 0},
        {100 * kSecond, -1},
    };
    for (const Step& step : kSteps) EXPECT_EQ(limiter.admit(step.nowNs), step.expected) << step.nowNs;
}

} // namespace
