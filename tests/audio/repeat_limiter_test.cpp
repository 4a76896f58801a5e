#include "audio/repeat_limiter.h"

#include <gtest/gtest.h>

namespace {

TEST(RepeatLimiterTest, LetsABurstThroughThenOnePerInterval)
{
    constexpr int64_t kSecond = RepeatLimiter::kSecondNs;
    RepeatLimiter limiter;
    int64_t now = 10 * kSecond;
    for (int i = 0; i < RepeatLimiter::kBurst; ++i) EXPECT_EQ(limiter.admit(now), 0) << i;
    EXPECT_EQ(limiter.admit(now), -1);
    EXPECT_EQ(limiter.admit(now + kSecond / 2), -1);
    EXPECT_EQ(limiter.admit(now + kSecond), 2); // two were held back before it
    EXPECT_EQ(limiter.admit(now + kSecond), -1);
    // A long quiet spell earns the whole burst back, no more.
    now += 100 * kSecond;
    for (int i = 0; i < RepeatLimiter::kBurst; ++i) EXPECT_GE(limiter.admit(now), 0) << i;
    EXPECT_EQ(limiter.admit(now), -1);

    RepeatLimiter slow(RepeatLimiter::kMinuteNs);
    for (int i = 0; i < RepeatLimiter::kBurst; ++i) slow.admit(0);
    EXPECT_EQ(slow.admit(30 * kSecond), -1);
    EXPECT_EQ(slow.admit(60 * kSecond), 1);
}

} // namespace
