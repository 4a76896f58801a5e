// The decoder's codec state: taper rows, 2^x, bit-rate set-up, keyframe
// restoration, level tables, prediction limits and rate feedback, against the
// values the codec's format defines.

#include "codec/tables/quantizer.h"
#include "tools/test_decoder/codec_traits.h"
#include "tools/test_decoder/current_decoder.h"
#include "tools/test_decoder/legacy_decoder.h"
#include "tools/test_decoder/levinson.h"
#include "tools/test_decoder/pow2.h"
#include "tools/test_decoder/predictor_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using test_decoder::CurrentDecoder;
using test_decoder::KeyframeBlock;

// Gives every channel the same restored state, so a test may look at either one. The
// single-precision tests pass a count of 12 in place of the default 16.
KeyframeBlock keyframeBlock(uint32_t bitRate, uint8_t power = 0, uint8_t scale = 0, uint8_t history = 128,
                            int count = 16)
{
    KeyframeBlock k;
    k.bitRate = bitRate;
    for (auto& c : k.channels) {
        c.history.fill(history);
        c.historyCount = count;
        c.power = power;
        c.scale = scale;
    }
    return k;
}

// Row k tapers k samples at each end along 0.54 - 0.46 cos(2 pi i / (2k - 1)) and is 1 between.
// For k = 2 and i = 1 the cosine is -0.5, which gives 0.77; for i = 0 every tapered row gives
// 0.08.
TEST(CodecState, TaperRows)
{
    const auto& rows = test_decoder::predictorWindows<double>();
    for (double v : rows[0]) EXPECT_EQ(v, 1.0);
    EXPECT_NEAR(rows[1][0], 0.08, 1e-15);
    EXPECT_NEAR(rows[1][31], 0.08, 1e-15);
    EXPECT_EQ(rows[1][1], 1.0);
    EXPECT_NEAR(rows[2][1], 0.77, 1e-15);
    EXPECT_NEAR(rows[2][30], 0.77, 1e-15);
    for (int n = 0; n < 32; ++n) {
        // Mirrors the upper half onto the lower: n = 31 uses i = 0 and n = 16 uses i = 15.
        const int i = n < 16 ? n : 31 - n;
        EXPECT_NEAR(rows[16][n], 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / 31), 1e-15) << n;
    }
    const auto& single = test_decoder::predictorWindows<float>();
    // Exact equality holds the float table to the double values rounded once, not to a taper
    // computed in float.
    EXPECT_EQ(single[8][3], static_cast<float>(rows[8][3]));
}

TEST(CodecState, PowerOfTwoByTable)
{
    // Whole exponents must come out exact; the fractional ones below may be off by a relative
    // 2e-5, which is why that tolerance is scaled by the result.
    for (double x : {0.0, 1.0, 3.0, -1.0, -3.0}) {
        EXPECT_EQ(test_decoder::pow2(x), std::exp2(x)) << x;
        EXPECT_EQ(test_decoder::pow2(static_cast<float>(x)), std::exp2f(static_cast<float>(x))) << x;
    }
    for (double x : {0.5, -0.25, 3.8166, -1.7, 7.01}) {
        EXPECT_NEAR(test_decoder::pow2(x), std::exp2(x), std::exp2(x) * 2e-5) << x;
        EXPECT_NEAR(test_decoder::pow2(static_cast<float>(x)), std::exp2(x), std::exp2(x) * 2e-5) << x;
    }
    // Entry i holds 2^(i/64), so entry 64 closes the octave at 2 and entry 32 is the square root
    // of 2.
    EXPECT_EQ(test_decoder::exp2TableDouble(64), 2.0);
    EXPECT_EQ(test_decoder::exp2TableFloat(32), static_cast<float>(std::numbers::sqrt2));
}

TEST(CodecState, SinglePrecisionBitRateSetUp)
{
    struct Case {
        uint32_t bitRate;
        bool plus;
        uint32_t rate;
        int mode;
    };
    // Rates outside the permitted range are moved to its edge. Without shortFields 100 becomes 320
    // and 1200 becomes 1000; with it 100 rises only to 160. The return value is 5 plus the mode,
    // so 320 returns 7.
    for (const Case& c : {Case{100, false, 320, 2}, {100, true, 160, 0}, {1200, false, 1000, 7}, {200, true, 200, 1},
                          {712, false, 712, 7}, {320, false, 320, 2}, {256, true, 256, 1}}) {
        CurrentDecoder<float> decoder;
        KeyframeBlock k = keyframeBlock(c.bitRate, 0, 0, 128, 12);
        k.shortFields = c.plus;
        EXPECT_EQ(decoder.applyKeyframe(k, 3), 5 + c.mode) << c.bitRate;
        EXPECT_EQ(decoder.rate().bitRate, c.rate) << c.bitRate;
        EXPECT_EQ(decoder.channel(1).mode, c.mode) << c.bitRate;
        EXPECT_EQ(decoder.channel(0).scale, decoder.channel(0).nominalScale) << "qS raised to the nominal scale";
    }
    CurrentDecoder<float> decoder;
    decoder.applyKeyframe(keyframeBlock(320, 0, 0, 128, 12), 3);
    EXPECT_NEAR(decoder.channel(0).nominalScale, 0.2838f, 1e-4f);
    EXPECT_EQ(decoder.channel(0).stepFloor, 0x1p-15f);

    // Scale code 255 restores to 2.0, well above the nominal scale, so it is kept where the zero
    // codes above were raised. With vbr set and noise code 80 the step floor is 2^-7 instead of
    // 2^-15.
    KeyframeBlock vbr = keyframeBlock(256, 0, 255, 128, 12);
    vbr.shortFields = true;
    vbr.vbr = true;
    vbr.noiseCode = 80;
    vbr.maxRate = 400;
    decoder.applyKeyframe(vbr, 3);
    EXPECT_TRUE(decoder.rate().vbr);
    EXPECT_EQ(decoder.rate().maxRate, 400u);
    EXPECT_EQ(decoder.channel(0).stepFloor, 256 * 0x1p-15f);
    EXPECT_EQ(decoder.channel(0).scale, 2.0f) << "a restored scale above the nominal one stays";
}

TEST(CodecState, DoublePrecisionKeyframeRestoresAndLimitsTheRate)
{
    CurrentDecoder<double> decoder;
    // The double decoder caps 800 at 576 and returns 5 plus mode 5. Scale codes restore by a
    // square law: 180 gives 2 * (180 / 255)^2, about 0.997, while power code 255 gives 1.0.
    EXPECT_EQ(decoder.applyKeyframe(keyframeBlock(800, 255, 180), 1), 10);
    EXPECT_EQ(decoder.rate().bitRate, 576u);
    EXPECT_EQ(decoder.rate().maxRate, 320u);
    EXPECT_EQ(decoder.channel(0).mode, 5);
    EXPECT_EQ(decoder.channel(0).power, 1.0);
    EXPECT_EQ(decoder.channel(1).scale, 2 * (180.0 / 255) * (180.0 / 255));
    // Applying a second keyframe to the same decoder has to replace the rate, mode and stream
    // format left by the first.
    EXPECT_EQ(decoder.applyKeyframe(keyframeBlock(100), 2), 7);
    EXPECT_EQ(decoder.rate().streamFormat, 2);
}

TEST(CodecState, DoubleIntervalUsesTheLowerLevelInSinglePrecision)
{
    const auto table = std::make_unique<Quantizer<double, 1>>(nullptr);
    const auto& mode = table->modes[0];
    EXPECT_EQ(mode.levels[5], 6.049199999999999);
    // The lower level is rounded to float and widened again, which turns 4.26 into
    // 4.260000228881836, while the upper level stays double. The interval is therefore slightly
    // narrower than the table's own difference, and the exact comparison below depends on it.
    const double lower = test_decoder::CodecTraits<double>::lowerLevel(mode.levels[4]);
    EXPECT_EQ(lower, 4.260000228881836);
    EXPECT_EQ(mode.levels[5] - lower, 1.789199771118163);
}

TEST(CodecState, PredictionLimits)
{
    struct Case {
        float raw, last, prior, expected;
    };
    // Raw values of 2 and 3 are clamped to 1.5. From 3.5 up, in either sign, the line through
    // prior and last is continued instead: 2 * 1.0 - 1.25 = 0.75. That result may neither exceed
    // last in magnitude nor cross zero, so last 1.0 with prior 0.5 holds at 1.0, and last 0.25
    // with prior 0.75 stops at 0.
    for (const Case& c : {Case{3.5f, 1.0f, 0.5f, 1.0f}, {3.5f, 1.0f, 1.25f, 0.75f}, {-4.0f, 0.25f, 0.75f, 0.0f},
                          {3.5f, -1.0f, -0.5f, -1.0f}, {2.0f, 0.1f, 0.1f, 1.5f}, {3.0f, 0.2f, 0.1f, 1.5f},
                          {4.0f, 0.5f, 0.7f, 0.3f}, {-5.0f, 0.5f, 1.2f, 0.0f}, {3.5f, 0.5f, 0.2f, 0.5f}}) {
        test_decoder::ReconstructionRing<float, 32> ring;
        ring.last = c.last;
        ring.prior = c.prior;
        EXPECT_NEAR(test_decoder::limitPrediction(c.raw, ring, true), c.expected, 1e-6f) << c.raw << " " << c.last;
        // The call also moves the ring's memory on: the old last becomes prior and the limited
        // value, not the raw one, becomes last.
        EXPECT_EQ(ring.prior, c.last);
        EXPECT_NEAR(ring.last, c.expected, 1e-6f);
    }
    test_decoder::ReconstructionRing<double, 64> ring;
    EXPECT_EQ(test_decoder::limitPrediction(2.0, ring, false), 1.5);
    EXPECT_EQ(test_decoder::limitPrediction(-1.5, ring, false), -1.5);
}

// A predictor fed with a tone (and a little deterministic noise, which keeps the
// autocorrelation well conditioned) predicts its next sample.
template <typename Predictor>
double worstPredictionError(int samples, double noise, bool resetEachTime)
{
    Predictor predictor;
    typename Predictor::Ring ring;
    using T = std::remove_reference_t<decltype(ring.values[0])>;
    // The fixed seed and the unsigned wrap at 2^32 make the noise identical on every run; it spans
    // half of noise on either side of zero.
    uint32_t seed = 12345;
    double worst = 0;
    for (int i = 0; i < samples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 38400.0) + noise * (seed / 4294967296.0 - 0.5);
        // Lets predictors without a reset() share this template; for those resetEachTime has no
        // effect.
        if constexpr (requires { predictor.reset(); })
            if (resetEachTime) predictor.reset();
        // The prediction must be formed before x is pushed, or the predictor would already have
        // seen the sample it is judged on.
        predictor.update(ring);
        const T p = test_decoder::predictionSum<T, Predictor::kOrder>(predictor.coefficients(), ring);
        // The first 64 samples are left out while the ring fills with the tone.
        if (i >= 64) worst = std::max(worst, std::abs(static_cast<double>(p) - x));
        ring.push(static_cast<T>(x));
    }
    return worst;
}

TEST(CodecState, PredictorsFollowATone)
{
    EXPECT_LT(worstPredictionError<test_decoder::DoubleMainPredictor>(400, 0.0, false), 5e-3);
    EXPECT_LT(worstPredictionError<test_decoder::DoubleQuadraturePredictor>(400, 0.0, false), 1e-2);
    EXPECT_LT(worstPredictionError<test_decoder::FloatQuadraturePredictor>(400, 0.0, false), 2e-2);
    EXPECT_LT(worstPredictionError<test_decoder::FloatMainPredictor>(300, 0.02, false), 0.05);
    // Both runs see the same samples. One carries its sums through 1500 updates, the other
    // rebuilds them before each update, so a growing difference would reveal accumulated rounding
    // error.
    const double carried = worstPredictionError<test_decoder::FloatMainPredictor>(1500, 0.02, false);
    const double fresh = worstPredictionError<test_decoder::FloatMainPredictor>(1500, 0.02, true);
    EXPECT_LT(carried, 0.05);
    EXPECT_NEAR(carried, fresh, 1e-3) << "carried middle sums agree with fresh ones";
}

// A ring without any signal must give coefficients of exactly 0; a NaN from dividing by zero
// energy would fail the comparison.
TEST(CodecState, EmptyHistoryPredictsZero)
{
    test_decoder::DoubleMainPredictor predictor;
    test_decoder::DoubleMainPredictor::Ring ring;
    predictor.update(ring);
    for (double a : predictor.coefficients()) EXPECT_EQ(a, 0.0);
}

// At 320 kbit/s a block of 10625 microseconds may use 3400 bits, which is 425 bytes, so the first
// call is exactly on budget and must not move the scale at all.
TEST(CodecState, RateFeedbackAtTheAllowanceChangesNothing)
{
    CurrentDecoder<double> d;
    d.applyKeyframe(keyframeBlock(320, 40, 90), 1);
    const double before = d.channel(0).scale;
    d.updateRate(10625, 425, 816, 1.0f, 816);
    EXPECT_EQ(d.channel(0).scale, before);
    d.updateRate(10625, 525, 816, 1.0f, 816);
    EXPECT_GT(d.channel(0).scale, before) << "800 bits over the allowance coarsen the step";

    CurrentDecoder<float> f;
    f.applyKeyframe(keyframeBlock(320, 40, 90, 128, 12), 3);
    const float nominal = f.channel(1).scale;
    f.updateRate(10625, 425, 816, 1.0f, 816);
    EXPECT_EQ(f.channel(1).scale, nominal);
    f.updateRate(10625, 100, 816, 1.0f, 816);
    EXPECT_EQ(f.channel(1).scale, f.channel(1).nominalScale) << "never finer than the nominal scale";
}

TEST(CodecState, LegacyTablesAndKeyframe)
{
    struct Rate {
        uint32_t bitRate;
        int t, levels, w;
        double last;
    };
    // A rate between two steps takes the set-up of a neighbour: 340 behaves as 320 and 360 as 400.
    // applyKeyframe returns the escape width W.
    for (const Rate& r : {Rate{320, 16, 154, 8, 64741.77}, {340, 16, 154, 8, 64741.77}, {360, 32, 280, 9, 63980.63},
                          {400, 32, 280, 9, 63980.63}}) {
        test_decoder::LegacyDecoder d;
        std::string error;
        EXPECT_EQ(d.applyKeyframe(keyframeBlock(r.bitRate, 255, 255, 255), error), r.w) << r.bitRate;
        EXPECT_EQ(d.turnoverPoint(), r.t);
        ASSERT_EQ(d.levelCount(), r.levels);
        EXPECT_NEAR(d.level(r.levels - 1), r.last, 0.01);
        EXPECT_EQ(d.level(r.t + 1), r.t + 1.0);
        EXPECT_EQ(d.power(0), 0.05 * 255 / 255) << "restored rR";
        EXPECT_DOUBLE_EQ(d.scale(1), 64.0);
    }
    EXPECT_EQ(test_decoder::legacyTurnoverExponent(800), 12);
    test_decoder::LegacyDecoder d;
    std::string error;
    EXPECT_FALSE(d.applyKeyframe(keyframeBlock(800), error)) << "T = 4096 is beyond the legacy coder";
    test_decoder::LegacyDecoder t16;
    t16.applyKeyframe(keyframeBlock(320), error);
    // Levels are linear up to T + 1 = 17 and then grow by the factor 17/16, so level 18 is 17 * 17
    // / 16 = 18.0625.
    EXPECT_EQ(t16.level(18), 18.0625);
}

TEST(CodecState, LegacyRateFeedback)
{
    test_decoder::LegacyDecoder d;
    std::string error;
    d.applyKeyframe(keyframeBlock(320, 0, 64), error);
    const double before = d.scale(0);
    d.updateRate(10625, 425, 1.0f, 816);
    EXPECT_EQ(d.scale(0), before) << "exactly at the budget";
    // Ten bytes are far under the 425 allowed, yet at power 0 the step must not become finer; the
    // same call at power 1 does lower the scale.
    d.updateRate(10625, 10, 0.0f, 816);
    EXPECT_EQ(d.scale(0), before) << "silent and under budget";
    d.updateRate(10625, 10, 1.0f, 816);
    EXPECT_LT(d.scale(0), before);
    const double settled = d.scale(0);
    // 3 microseconds at 320 kbit/s come to 0.96 bits, which truncates to an allowance of 0.
    d.updateRate(3, 425, 1.0f, 2); // one sample at 320 kbit/s: no whole bit allowed
    EXPECT_EQ(d.scale(0), settled) << "a block without allowance";
    test_decoder::LegacyDecoder zero;
    zero.applyKeyframe(keyframeBlock(0, 0, 64), error);
    const double restored = zero.scale(1);
    zero.updateRate(10625, 425, 1.0f, 816);
    EXPECT_EQ(zero.scale(1), restored) << "a bit rate of 0";
}

} // namespace
