/*
 * Checks how input samples are prepared before use: tilt filtering, gain with peak level checks,
 * splitting into chunks, and the taps that observe them. The tilt tests set time constants, call
 * configure() and compare the resulting coefficients and filtered samples. The conditioner tests
 * feed buffers that are changed in place and read the outcome from a recording status object, a
 * collecting hook and the captured log. Log counts are read only after flushLog(). The last two
 * tests cover the whole input path and the hook that stores samples in a history.
 */
#include "audio/device/input_conditioner.h"
#include "audio/device/soundcard_input_path.h"
#include "audio/device/tilt.h"
#include "audio/interface_sample_hook.h"
#include "audio/sample_hook.h"
#include "config/error_report.h"
#include "log_capture.h"
#include "logging/repeat_limiter.h"
#include "params/old_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

TEST(TiltTest, CoefficientsFollowTheTimeConstant)
{
    struct Case {
        float rc;
        double pole2, gain2;
    };
    // A section has T = 2 * rc and pole = T / (1/192000 + T). For rc = 0.01 that is 0.02 /
    // 0.0200052 = 0.99973965, and the gain is 1 - pole. A negative rc keeps the pole and negates
    // the gain. The last computed row and the first one switched off lie at 4.5 and 4.6.
    const Case cases[] = {
        {5.0f, 0.0, 0.0},                  // the default passes samples unchanged
        {0.01f, 0.99973965, 0.00026035},
        {-0.01f, 0.99973965, -0.00026035},
        {4.5f, 1.0 - 5.787e-7, 5.787e-7}, // still computed: T = 9.0
        {4.6f, 0.0, 0.0},
        {0.0f, 0.0, 0.0},                  // no time constant: off
        {std::numeric_limits<float>::quiet_NaN(), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Tilt tilt(192000.0f);
        tilt.rc = c.rc;
        tilt.configure();
        // Only rc is set here, so the first section stays off in every row: pole and gain are zero
        // and the slope holds this fixed value.
        EXPECT_EQ(tilt.slope, -100000.0f) << c.rc;
        EXPECT_EQ(tilt.pole1, 0.0) << c.rc;
        EXPECT_EQ(tilt.gain1, 0.0) << c.rc;
        EXPECT_NEAR(tilt.pole2, c.pole2, 1e-8) << c.rc;
        // The tolerance must stay well below 5.787e-7, or the row for 4.5 could not be told from a
        // filter that is off.
        EXPECT_NEAR(tilt.gain2, c.gain2, 2e-9) << c.rc;
    }
}

TEST(TiltTest, TwoIndependentTimeConstants)
{
    Tilt tilt(192000.0f);
    tilt.rc2FollowsRc = false;
    tilt.rc = 0.05f;
    tilt.rc2 = 0.1f;
    tilt.configure();
    // The slope 1 / (1/0.05 - 1/0.1) = 0.1 s and the second constant 0.1 s
    // both give sections of twice their time constant, 0.2 s.
    const double pole = 0.2 / (1.0 / 192000 + 0.2);
    EXPECT_NEAR(tilt.slope, 0.1f, 1e-6f);
    EXPECT_NEAR(tilt.pole1, pole, 1e-9);
    EXPECT_NEAR(tilt.pole2, pole, 1e-9);
    EXPECT_NEAR(tilt.gain1, 1.0 - pole, 1e-9);
    EXPECT_NEAR(tilt.gain2, 1.0 - pole, 1e-9);
}

TEST(TiltTest, SanitisesItsStateAndDropsBadSamples)
{
    Tilt tilt(192000.0f);
    tilt.rc = 0.01f;
    tilt.configure();
    // The second configure() must clean the state: 1e30 and NaN become zero, while -3.95e27, only
    // just too large, is clamped to -3.9e27 with its sign kept.
    tilt.state[4] = 1e30;
    tilt.state[6] = std::numeric_limits<double>::quiet_NaN();
    tilt.state[2] = -3.95e27;
    tilt.configure();
    EXPECT_EQ(tilt.state[4], 0.0);
    EXPECT_EQ(tilt.state[6], 0.0);
    EXPECT_EQ(tilt.state[2], -3.9e27);
    // Of the three entries written above, only this one is still nonzero; it is cleared so that it
    // cannot disturb the samples filtered below.
    tilt.state[2] = 0.0;

    const float in[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 5e9f, 1.0f};
    float out[4];
    // The report is static and shared between tests, so an earlier error has to be cleared first.
    // The 5e9 sample is dropped after the NaN, yet the text still names the NaN.
    ErrorReport::reset();
    tilt.filter(in, out, 4);
    EXPECT_EQ(ErrorReport::text(), "TILT: GOT NAN INPUT.");
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::NotANumber);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_GT(out[3], 1.0f); // the inverted high-pass lifts a step
    // reset() puts rc back to 5 but leaves the coefficients alone. The old pole stays until
    // configure() runs again, which for 5 gives zero.
    const double pole2 = tilt.pole2;
    tilt.reset();
    EXPECT_EQ(tilt.pole2, pole2);
    EXPECT_EQ(tilt.rc, 5.0f);
}

class RecordingStatus : public TarvocomStatus {
public:
    using TarvocomStatus::TarvocomStatus;
    void setInputLevel(bool bad, float level) override { calls.push_back({bad, level}); }
    std::vector<std::pair<bool, float>> calls;
};

class Collector : public SampleHook {
public:
    void onSamples(const float* samples, uint32_t count) override
    {
        chunks.push_back(count);
        // Copies the samples, since the caller's buffer may change after the call; only the latest
        // chunk is kept, but the size of each one is.
        last.assign(samples, samples + count);
    }
    std::vector<uint32_t> chunks;
    std::vector<float> last;
};

class ConditionerTest : public ::testing::Test {
protected:
    void SetUp() override { captured.config.status = status; }

    // Feeds 1024-sample chunks of the given peak until a check falls due; returns the chunks fed.
    int feedUntilCheck(InputConditioner& conditioner, float peak)
    {
        std::vector<float> chunk(1024, 0.0f);
        conditioner.condition(chunk.data(), 0); // takes up a changed gain first
        // Two signs are watched because a good level on a new conditioner makes no status call;
        // then only the changed interval shows that a check took place.
        const size_t before = status->calls.size();
        const uint32_t interval = conditioner.peakInterval();
        for (int n = 1; n < 100000; ++n) {
            // The gain is applied in place, so the peak is written anew for each chunk. At gain
            // 0.5 it would otherwise halve every time.
            chunk[7] = peak;
            conditioner.condition(chunk.data(), 1024);
            if (conditioner.peakInterval() != interval || status->calls.size() != before) return n;
        }
        return -1;
    }

    // Must stay declared before status, whose initialiser takes captured.config.
    CapturedConfig captured;
    std::shared_ptr<RecordingStatus> status = std::make_shared<RecordingStatus>(captured.config);
};

TEST_F(ConditionerTest, ChecksThePeakOverGrowingIntervals)
{
    InputConditioner conditioner(&captured.config);
    // 187 chunks hold 191488 samples and 188 hold 192512.
    EXPECT_EQ(feedUntilCheck(conditioner, 0.5f), 188); // the first count above 192000 samples
    EXPECT_EQ(conditioner.peakInterval(), 384000u);
    feedUntilCheck(conditioner, 0.5f);
    feedUntilCheck(conditioner, 0.995f);
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Input peak level off: measured 0.5"), 1);
    EXPECT_EQ(captured.capture->count("Input peak level OK: measured 0.995"), 1);
    // The status is told at each of the three checks, whereas the log above has a single line for
    // the two checks that were off.
    ASSERT_EQ(status->calls.size(), 3u);
    EXPECT_TRUE(status->calls[0].first);
    EXPECT_TRUE(status->calls[1].first);
    EXPECT_FALSE(status->calls[2].first);
}

// A gain changed back and forth every second turns the level off and OK at
// every check: a few lines of each, and the rest counted when it goes.
TEST_F(ConditionerTest, ALevelSwingingAtEveryCheckGivesAFewLinesOfEach)
{
    auto conditioner = std::make_unique<InputConditioner>(&captured.config);
    // Eight rounds give eight checks of each kind: 0.995 * 0.5 = 0.4975 is off, 0.995 * 1.0 is OK.
    for (int i = 0; i < 8; ++i)
        for (const float gain : {0.5f, 1.0f}) {
            captured.config.stream.inputGain = gain;
            ASSERT_GT(feedUntilCheck(*conditioner, 0.995f), 0);
        }
    // Destroying the conditioner writes the counts of held-back lines, so it has to happen before
    // the log is flushed.
    conditioner.reset();
    captured.flushLog();
    for (const std::string text : {"Input peak level off: measured", "Input peak level OK: measured"}) {
        // The extra one is the summary line, which contains the same text. Eight messages with
        // three held back means a burst of five, so the number of rounds, the burst and the
        // literal 3 below belong together.
        EXPECT_EQ(captured.capture->count(text), RepeatLimiter::kDefaultBurst + 1) << text;
        EXPECT_EQ(captured.capture->count("3 repeats of this message were held back: " + text), 1) << text;
    }
}

TEST_F(ConditionerTest, TheGoodWindowIsClosed)
{
    struct Case {
        float level;
        bool off;
    };
    for (const Case c : {Case{0.99f, false}, Case{1.0f, false}, Case{0.9899f, true}, Case{1.0001f, true}}) {
        // A new conditioner for each case: after an off level, a good one would be reported too
        // and spoil the count of zero.
        InputConditioner conditioner(&captured.config);
        status->calls.clear();
        feedUntilCheck(conditioner, c.level);
        EXPECT_EQ(status->calls.size(), c.off ? 1u : 0u) << c.level;
    }
}

TEST_F(ConditionerTest, AppliesTheGainAndTapsTheGainedChunk)
{
    auto collector = std::make_shared<Collector>();
    captured.config.waveSampleHook = collector;
    captured.config.stream.inputGain = 2.0f;
    InputConditioner conditioner(&captured.config);
    std::vector<float> chunk{0.25f, -0.5f};
    conditioner.condition(chunk.data(), 2);
    EXPECT_EQ(chunk, (std::vector<float>{0.5f, -1.0f}));
    EXPECT_EQ(collector->last, chunk);
    // A gain change starts the interval afresh at one second of samples.
    feedUntilCheck(conditioner, 0.1f);
    captured.config.stream.inputGain = 1.0f;
    conditioner.condition(chunk.data(), 2);
    // The check above had already lengthened the interval, so one second here shows that it was
    // restarted.
    EXPECT_EQ(conditioner.peakInterval(), 192000u);
}

TEST(SoundcardInputPathTest, HandsOnChunksOfAtMost1024AfterTheRawTap)
{
    CapturedConfig captured;
    auto raw = std::make_shared<Collector>();
    captured.config.mpxSampleHook = raw;
    SoundcardInputPath path(&captured.config);
    std::vector<float> buffer(2500, 0.125f);
    // The NaN in the last sample shows whether the tilt filter ran: it survives the first pass and
    // becomes zero in the second.
    buffer[2499] = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint32_t> pushed;
    float last = 0.0f;
    path.process(buffer.data(), 2500, [&](const float* chunk, uint32_t n) {
        pushed.push_back(n);
        last = chunk[n - 1];
    });
    EXPECT_EQ(pushed, (std::vector<uint32_t>{1024, 1024, 452}));
    // The raw tap gets the whole buffer in one call, before it is split into 1024 + 1024 + 452.
    EXPECT_EQ(raw->chunks, std::vector<uint32_t>{2500});
    EXPECT_TRUE(std::isnan(last)); // without tilt the samples pass as they are

    // Changed on the existing path: the next process() call takes up the new settings.
    captured.config.stream.tiltEnabled = true;
    captured.config.stream.tiltRc = 0.01f;
    pushed.clear();
    path.process(buffer.data(), 2500, [&](const float* chunk, uint32_t n) {
        pushed.push_back(n);
        last = chunk[n - 1];
    });
    EXPECT_EQ(last, 0.0f); // the tilt filter drops a NaN
    EXPECT_NEAR(path.tilt().pole2, 0.99973965, 1e-8);
    // An empty buffer pushes no chunk, so the three from the previous pass remain, but the raw tap
    // is still called with a count of zero.
    path.process(buffer.data(), 0, [&](const float*, uint32_t n) { pushed.push_back(n); });
    EXPECT_EQ(pushed.size(), 3u);
    EXPECT_EQ(raw->chunks.back(), 0u);
}

TEST(InterfaceSampleHookTest, WritesScaledSamplesIntoTheHistory)
{
    auto history = std::make_shared<OldSamples>(false);
    InterfaceSampleHook hook(history);
    const float samples[] = {0.5f, -0.25f, 1.0f};
    hook.onSamples(samples, 3);
    // Samples are scaled by 32768, so 0.5 becomes 16384 and full scale becomes 32768, without
    // clipping to 32767.
    EXPECT_EQ(history->sampleAt(0), 16384.0f);
    EXPECT_EQ(history->sampleAt(1), -8192.0f);
    EXPECT_EQ(history->sampleAt(2), 32768.0f);
    EXPECT_EQ(history->writeIndex.load(), 3);
}

} // namespace
