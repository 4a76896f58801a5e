#include "audio/exponential_averager.h"
#include "audio/stream_clock.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

TEST(ExponentialAveragerTest, EmptyAveragerTakesItsFirstSampleExactly)
{
    auto a = ExponentialAverager::withGain(0.064, false);
    EXPECT_EQ(a.value(), 0.0);
    a.add(3.25);
    EXPECT_EQ(a.value(), 3.25);
    EXPECT_EQ(a.decay, 1.0 - 0.064);
}

TEST(ExponentialAveragerTest, SkipsComeFirstAndZeroIsIgnoredInTheInverseMode)
{
    auto a = ExponentialAverager::withGain(0.5, true);
    a.seed(4.0, 1.0, 2);
    a.add(0.0); // uses up a skip
    a.add(100.0);
    EXPECT_EQ(a.value(), 4.0);
    EXPECT_EQ(a.skipCount, 0);
    a.add(0.0);
    EXPECT_EQ(a.value(), 4.0);
    a.add(2.0);
    EXPECT_DOUBLE_EQ(a.value(), 1.0 / (0.5 * 0.25 + 0.5 * 0.5));
}

TEST(ExponentialAveragerTest, SeededAveragersMoveSlowly)
{
    auto plain = ExponentialAverager::withGain(0.001, false);
    plain.seed(1.0, 1.0, 0);
    plain.add(1.1);
    EXPECT_NEAR(plain.value(), 1.0001, 1e-12);

    auto harmonic = ExponentialAverager::withGain(0.001, true);
    harmonic.seed(192000.0, 1.0, 0);
    harmonic.add(192000.0);
    EXPECT_NEAR(harmonic.value(), 192000.0, 1e-6);

    auto broken = ExponentialAverager::withGain(0.5, false);
    broken.weightSum = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(broken.value(), 0.0);
}

// A second of samples in 192 steady blocks is measured when it took 0.5 to
// 1.5 s, and said to be a clock offset otherwise. A second with a stall in
// it (a sound server held up by a hung client delivers one block now and
// then) measures the stall, not the clock: dropped, and not blamed on it.
TEST(StreamClockTest, AcceptsMeasurementsBetweenHalfAndOneAndAHalfSeconds)
{
    CapturedConfig captured;
    constexpr int64_t kSecond = 1'000'000'000;
    struct Case {
        double elapsedSeconds;
        double stallSeconds; // one gap this long before the window's last block
        bool accepted;
    };
    for (const Case c : {Case{0.5, 0.0, true}, Case{1.5, 0.0, true}, Case{0.49, 0.0, false}, Case{1.51, 0.0, false},
                         Case{1.4, 0.3, true}, Case{79.0, 78.0, false}, Case{1.6, 0.26, false}}) {
        StreamClock clock(192000, 0);
        EXPECT_EQ(clock.measuredRate(), 0.0);
        // 192000 frames in 192 blocks; the last one closes the window.
        const double steady = (c.elapsedSeconds - c.stallSeconds) / 191.0;
        for (int block = 0; block < 192; ++block) {
            const double at = block * steady + (block == 191 ? c.stallSeconds : 0.0);
            clock.onBlock(1000, std::llround(at * kSecond), captured.config.getLogger());
        }
        // The first ten measurements are skipped, so the seed is what comes through.
        EXPECT_EQ(clock.measuredRate(), c.accepted ? 192000.0 : 0.0) << c.elapsedSeconds;
    }
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("System time offset detected, time difference is 0.49 in sample rate measurement"), 1);
    EXPECT_EQ(captured.capture->count("System time offset detected, time difference is 1.51 in sample rate measurement"), 1);
    EXPECT_EQ(captured.capture->count("System time offset detected"), 2);
}

// A card whose server runs at half speed all day, its blocks steady, misses
// every window: the warning comes a few times a minute, with the counts held
// back, and every miss is counted by the stop. The stream's times drive the
// logger's clock.
std::atomic<int64_t> slowNowNs{0};
int64_t slowClock() { return slowNowNs.load(); }

TEST(StreamClockTest, ACardAtHalfSpeedIsWarnedOfAFewTimesAMinute)
{
    CapturedConfig captured;
    TarvoLogger::Logger& logger = captured.config.getLogger();
    logger.setClock(&slowClock);
    constexpr int64_t kSecond = 1'000'000'000;
    constexpr int kMinutes = 10;
    constexpr int kWindows = kMinutes * 30; // each second of samples takes 2 s
    constexpr int kBlocksPerWindow = 20;     // 100 ms apart: no stall between them
    StreamClock clock(192000, 0);
    for (int block = 0; block <= kWindows * kBlocksPerWindow; ++block) {
        slowNowNs = block * (2 * kSecond / kBlocksPerWindow);
        clock.onBlock(192000 / kBlocksPerWindow, slowNowNs, logger);
    }
    logger.stop();
    const std::vector<std::string> lines = captured.capture->lines();
    int warnings = 0;
    int64_t counted = 0;
    for (const std::string& line : lines) {
        if (line.starts_with("System time offset detected")) ++warnings;
        if (const std::size_t held = line.find(" repeats of"); held != std::string::npos)
            counted += std::stoll(line.substr(0, held));
    }
    EXPECT_LE(warnings, RepeatLimiter::kDefaultBurst + kMinutes + 1);
    EXPECT_EQ(warnings + counted, kWindows);
}

// Blocks as a card delivers them at exactly 192000 Hz: 1024 frames each,
// stamped when they arrive. Every stream starts seconds after the one
// before (a card awaited, a reopen), and its first window measures from the
// arrival of its first block: the measured rate stays 192000 Hz, without an
// offset warning. Counting the frames of that first block too measures
// 188/187 of the rate, 0.53 % high.
TEST(StreamClockTest, EachRestartedWindowMeasuresTheCardsOwnRate)
{
    CapturedConfig captured;
    constexpr uint32_t kFrames = 1024;
    constexpr double kBlockNs = kFrames * 1e9 / 192000.0;
    StreamClock clock(192000, 0);
    int64_t streamStart = 0;
    for (int stream = 0; stream < 100; ++stream) {
        streamStart += 5'000'000'000;
        clock.restartWindow();
        // Two windows of 188 blocks each, and the first block that marks the start.
        for (int block = 0; block <= 2 * 188; ++block)
            clock.onBlock(kFrames, streamStart + std::llround(block * kBlockNs), captured.config.getLogger());
    }
    EXPECT_NEAR(clock.measuredRate(), 192000.0, 0.01);
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("System time offset detected"), 0);
}

// The smoothed rate after a number of one-second measurements of a card that
// runs 0.01 % slow, from the averagers' closed forms: after k counted
// measurements (the first ten are skipped) the rate estimate is the harmonic
// mix of a share 0.999^k of the seed 192000 and the rest of the measured rate;
// the smoothed rate is the harmonic mean of the estimates, each weighted
// 1e-4 x 0.9999^age.
double expectedSlowCardRate(int measurements)
{
    const double measured = 192000.0 / 1.0001;
    double weights = 0.0;
    double reciprocals = 0.0;
    for (int j = 1; j <= measurements; ++j) {
        const double seedShare = std::pow(0.999, std::max(0, j - 10));
        const double estimate = 1.0 / (seedShare / 192000.0 + (1.0 - seedShare) / measured);
        const double weight = 1e-4 * std::pow(0.9999, measurements - j);
        weights += weight;
        reciprocals += weight / estimate;
    }
    return weights / reciprocals;
}

TEST(StreamClockTest, FollowsTheMeasuredRateAndStartsOverOnRequest)
{
    CapturedConfig captured;
    StreamClock clock(192000, 0);
    int64_t now = 0;
    for (int i = 0; i < 200; ++i) {
        now += 1'000'100'000; // the card runs about 0.01 % slow
        clock.onBlock(192000, now, captured.config.getLogger());
    }
    EXPECT_NEAR(clock.measuredRate(), expectedSlowCardRate(200), 1e-6);
    clock.requestReseed();
    clock.onBlock(1, now + 1, captured.config.getLogger());
    EXPECT_EQ(clock.measuredRate(), 0.0);
}

} // namespace
