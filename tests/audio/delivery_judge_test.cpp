#include "audio/device/delivery_judge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

// The judgement of a card's delivery, on a clock of its own: the device
// thread looks once a second, windows are 10 s, and an episode ends after
// 30 s of windows with at least three quarters of the rate.

namespace {

using Verdict = DeliveryJudge::Verdict;

constexpr uint32_t kRate = 192000;
constexpr int64_t kSecondNs = 1'000'000'000;

struct Stretch {
    double share; // of the rate, delivered every second of the stretch
    int seconds;
};

// Feeds the stretches one after the other, a look a second from second 0 on;
// gives the second of every verdict.
std::vector<std::pair<int, Verdict>> judge(const std::vector<Stretch>& stretches, int repeats = 1)
{
    DeliveryJudge judge(kRate, 10.0, 30.0);
    std::vector<std::pair<int, Verdict>> verdicts;
    uint64_t frames = 0;
    int second = 0;
    const auto look = [&] {
        const Verdict verdict = judge.observe(second * kSecondNs, frames);
        if (verdict != Verdict::None) verdicts.emplace_back(second, verdict);
    };
    look();
    for (int round = 0; round < repeats; ++round)
        for (const Stretch& stretch : stretches)
            for (int i = 0; i < stretch.seconds; ++i) {
                frames += static_cast<uint64_t>(stretch.share * kRate);
                ++second;
                look();
            }
    return verdicts;
}

TEST(DeliveryJudgeTest, AnEpisodeStartsBelowHalfTheRateAndEndsAfterThirtySecondsAtThreeQuarters)
{
    struct Case {
        const char* pattern;
        std::vector<Stretch> stretches;
        int repeats;
        std::vector<std::pair<int, Verdict>> verdicts;
    };
    const Case cases[] = {
        // Half the rate is the line itself: a hair below it starves, it does not.
        {"49.9 % steady", {{0.499, 600}}, 1, {{10, Verdict::Starved}}},
        {"49 % steady", {{0.49, 600}}, 1, {{10, Verdict::Starved}}},
        {"40 % steady", {{0.40, 600}}, 1, {{10, Verdict::Starved}}},
        {"50 % steady", {{0.50, 600}}, 1, {}},
        {"51 % steady", {{0.51, 600}}, 1, {}},
        {"55 % steady", {{0.55, 600}}, 1, {}},
        // A server near half speed: one episode, never flapping.
        {"45 % and 55 % windows in turn", {{0.45, 10}, {0.55, 10}}, 30, {{10, Verdict::Starved}}},
        {"40 % to 60 % windows in turn", {{0.40, 10}, {0.60, 10}, {0.50, 10}, {0.48, 10}}, 15,
         {{10, Verdict::Starved}}},
        // Back to the whole rate: the episode ends after 30 s of it.
        {"45 %, then the whole rate", {{0.45, 60}, {1.0, 120}}, 1,
         {{10, Verdict::Starved}, {90, Verdict::Recovered}}},
        {"45 %, then three quarters", {{0.45, 60}, {0.75, 120}}, 1,
         {{10, Verdict::Starved}, {90, Verdict::Recovered}}},
        // Neither a rate short of three quarters nor a short return ends it.
        {"45 %, then 70 %", {{0.45, 60}, {0.70, 600}}, 1, {{10, Verdict::Starved}}},
        {"45 %, then 74.9 %", {{0.45, 60}, {0.749, 600}}, 1, {{10, Verdict::Starved}}},
        {"45 %, then the whole rate for 20 s now and then", {{0.45, 30}, {1.0, 20}}, 10, {{10, Verdict::Starved}}},
        // After an end, the next starvation is a new episode.
        {"two episodes", {{0.45, 60}, {1.0, 60}}, 2,
         {{10, Verdict::Starved}, {90, Verdict::Recovered}, {130, Verdict::Starved}, {210, Verdict::Recovered}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(judge(c.stretches, c.repeats), c.verdicts);
    }
}

// Nothing at all for the watchdog's time (a hung client of the server)
// starts the episode at once; reopens that get nothing, and their fresh
// windows, are the same episode; a reopen starts the recovery again.
TEST(DeliveryJudgeTest, NothingDeliveredIsOneEpisodeAcrossReopens)
{
    DeliveryJudge judge(kRate, 10.0, 30.0);
    int64_t now = 0;
    uint64_t frames = 0;
    const auto run = [&](double share, int seconds) {
        std::vector<Verdict> verdicts;
        for (int i = 0; i < seconds; ++i) {
            const Verdict verdict = judge.observe(now, frames);
            if (verdict != Verdict::None) verdicts.push_back(verdict);
            frames += static_cast<uint64_t>(share * kRate);
            now += kSecondNs;
        }
        return verdicts;
    };
    EXPECT_TRUE(run(1.0, 20).empty());
    EXPECT_TRUE(run(0.0, 5).empty()) << "a window still under way";
    EXPECT_TRUE(judge.starve());
    for (int reopen = 0; reopen < 3; ++reopen) {
        judge.endStream();
        EXPECT_TRUE(run(0.0, 15).empty());
        EXPECT_FALSE(judge.starve());
    }
    judge.endStream();
    EXPECT_TRUE(run(1.0, 25).empty());
    judge.endStream();
    EXPECT_TRUE(run(1.0, 30).empty()) << "the run of good windows starts again with the stream";
    EXPECT_EQ(run(1.0, 1), std::vector<Verdict>{Verdict::Recovered}) << "30 s after the reopen";
}

// The watchdog firing while an episode recovers (the stream went silent
// again, before its reopen) is the same episode, said no second time, and
// the recovery starts over: it needs 30 s of good windows after it.
TEST(DeliveryJudgeTest, TheWatchdogDuringARecoveryStartsItOver)
{
    DeliveryJudge judge(kRate, 10.0, 30.0);
    int64_t now = 0;
    uint64_t frames = 0;
    std::vector<std::pair<int64_t, Verdict>> verdicts;
    const auto run = [&](double share, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            const Verdict verdict = judge.observe(now, frames);
            if (verdict != Verdict::None) verdicts.emplace_back(now / kSecondNs, verdict);
            frames += static_cast<uint64_t>(share * kRate);
            now += kSecondNs;
        }
    };
    run(0.2, 11);
    ASSERT_EQ(verdicts, (std::vector<std::pair<int64_t, Verdict>>{{10, Verdict::Starved}}));
    run(1.0, 21); // good windows end at 20 and 30: 20 s of the recovery's 30
    EXPECT_FALSE(judge.starve());
    run(1.0, 30); // windows end at 40, 50 and 60: 30 s after the watchdog
    EXPECT_EQ(verdicts, (std::vector<std::pair<int64_t, Verdict>>{{10, Verdict::Starved}, {60, Verdict::Recovered}}));
}

} // namespace
