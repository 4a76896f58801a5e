/*
 * Checks the window filter and LegacyEncoder, the encoder of stream format 0, against fixed
 * numbers. The encoder tests reach into its channels to set or read power, step scale and level
 * count, then call resetForKeyframe, which writes state into the field bytes and reloads it from
 * them. So a value set before a reset comes back as its byte can express it. Block tests need a
 * reset first, because it also chooses the level table for the bit rate.
 */
#include "codec/encoder/legacy_encoder.h"

#include "config/instance_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

KeyframeEncoderSettings legacySettings(int32_t bitRate)
{
    KeyframeEncoderSettings settings;
    settings.streamFormat = 0;
    settings.bitRate = bitRate;
    settings.maxBitRate = bitRate;
    return settings;
}

struct LegacyEncoderTest : ::testing::Test {
    TarvocomInstanceConfig config;
    std::unique_ptr<LegacyEncoder> encoder = std::make_unique<LegacyEncoder>(&config);
    uint8_t fields[36] = {};
    std::vector<float> samples = std::vector<float>(3 * kMaxBlockSamples, 0.0f);
    std::vector<int32_t> indices = std::vector<int32_t>(3 * kMaxBlockSamples, 0);
};

// Filtering ones gives the window itself. Its ends are 25/46 - 21/46 = 2/23, the Hamming window
// with exact fractions, not the rounded 0.08.
TEST(HammingWindowFilter, OnesBecomeTheWindow)
{
    double v[16];
    std::fill(v, v + 16, 1.0);
    HammingWindowFilter<16>{}.apply(v);
    EXPECT_EQ(v[0], 2.0 / 23.0);
    EXPECT_EQ(v[15], 2.0 / 23.0);
    // The two middle values differ from the eighth decimal on, so each is pinned by itself, and a
    // tolerance of 1e-10 tells them apart.
    EXPECT_NEAR(v[7], 0.9900239162, 1e-10);
    EXPECT_NEAR(v[8], 0.9900238890, 1e-10);
    double q[6];
    std::fill(q, q + 6, 1.0);
    HammingWindowFilter<6>{}.apply(q);
    EXPECT_EQ(q[2], 0.9128121370854585);
}

TEST(HammingWindowFilter, DecimatedVectors)
{
    const auto& w16 = HammingWindowValues<16>::kWindow;
    double v[8] = {1, 2, 1, 2, 1, 2, 1, 2};
    HammingWindowFilter<16>{}.applyDecimated(v);
    // The 16-point form works on pairs: the first of each pair is scaled by every fourth window
    // value, the second passes unchanged.
    EXPECT_EQ(std::vector<double>(v, v + 8), (std::vector<double>{w16[0], 2, w16[4], 2, w16[8], 2, w16[12], 2}));

    const auto& w6 = HammingWindowValues<6>::kWindow;
    float q[6] = {1.0f, 3.0f, 0.1f, -1.0f, 1e30f, 1.0f};
    HammingWindowFilter<6>{}.applyDecimated(q);
    // The six-point form scales all six values. The product is formed in double and rounded to
    // float once, which the exact comparison depends on.
    const float expected[6] = {float(w6[0]), float(3.0 * w6[1]), float(double(0.1f) * w6[2]), float(-w6[3]),
                               float(1e30 * w6[4]), float(w6[5])};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(q[n], expected[n]) << n;
    EXPECT_EQ(q[0], float(2.0 / 23.0));
}

TEST_F(LegacyEncoderTest, KeyframeAfterConstructionAndLevelTables)
{
    struct Case {
        int32_t rate;
        int32_t count;
        int32_t escape;
        double last;
    };
    // The larger table starts between 340 and 360. The top index is count - 1, so 153 needs 8 bits
    // and 279 needs 9, the widths the reset returns.
    const Case cases[] = {{320, 154, 8, 64741.77}, {340, 154, 8, 64741.77}, {360, 280, 9, 63980.63},
                          {400, 280, 9, 63980.63}, {576, 280, 9, 63980.63}};
    for (const Case& c : cases) {
        // One encoder serves all the rates, so each reset must replace the level table of the one
        // before.
        EXPECT_EQ(encoder->resetForKeyframe(fields, legacySettings(c.rate)), c.escape) << c.rate;
        for (int k = 0; k < 16; ++k) EXPECT_EQ(fields[k], 128);
        EXPECT_EQ(fields[16], 0);
        EXPECT_EQ(fields[35], 0);
        EXPECT_EQ(encoder->channels[0].levelCount, c.count) << c.rate;
    }
    EXPECT_EQ(LegacyEncoder::turnoverPoint(320), 16.0);
    EXPECT_EQ(LegacyEncoder::turnoverPoint(360), 32.0);
}

TEST_F(LegacyEncoderTest, StateBytesSaturateAndAreReloaded)
{
    // Both values lie above what their bytes can hold. Byte 255 stands for 0.05 in power and 64 in
    // step scale, and the encoder must go on with these, the values a reader of the fields gets.
    encoder->channels[0].power = 0.2;
    encoder->channels[0].stepScale = 100.0;
    encoder->resetForKeyframe(fields, legacySettings(320));
    EXPECT_EQ(fields[16], 255);
    EXPECT_EQ(fields[17], 255);
    EXPECT_DOUBLE_EQ(encoder->channels[0].power, 0.05);
    EXPECT_DOUBLE_EQ(encoder->channels[0].stepScale, 64.0);
}

TEST_F(LegacyEncoderTest, SilenceCodesToZeroAndTheQuadratureStepHasAFloor)
{
    encoder->resetForKeyframe(fields, legacySettings(320));
    float energy = -1.0f;
    int32_t count = -1;
    EXPECT_TRUE(encoder->encodeBlock(samples.data(), indices.data(), 0, energy, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(energy, 0.0f);
    EXPECT_TRUE(encoder->encodeBlock(samples.data(), indices.data(), 408, energy, count));
    EXPECT_EQ(count, 816);
    // A quadrature value of 0.015 is three quarters of the smallest step: index 1.
    samples[2 * kMaxBlockSamples] = 0.015f;
    // A single nonzero quadrature index turns the result false, though left and right are still
    // silent.
    EXPECT_FALSE(encoder->encodeBlock(samples.data(), indices.data(), 1, energy, count));
    EXPECT_EQ(indices[2 * kMaxBlockSamples], 1);
}

TEST_F(LegacyEncoderTest, LevelSearchAtTurnover16)
{
    encoder->resetForKeyframe(fields, legacySettings(320));
    // Set once: the loop relies on a scale of 0 surviving each reset.
    encoder->channels[0].stepScale = 0.0; // step = floor, 2^-15
    // Just past the turnover 17 and 18 still get their own index, while huge values stop at 153,
    // the last of 154 levels, with the sign kept.
    const std::pair<double, int32_t> cases[] = {{17, 17}, {18, 18}, {-18, -18}, {1e9, 153}, {-1e9, -153}};
    for (const auto& [multiple, index] : cases) {
        // Going back to a silent history makes the index depend on this sample alone.
        encoder->resetForKeyframe(fields, legacySettings(320));
        samples[0] = static_cast<float>(multiple * 0x1p-15);
        float energy = 0.0f;
        int32_t count = 0;
        encoder->encodeBlock(samples.data(), indices.data(), 1, energy, count);
        EXPECT_EQ(indices[0], index) << multiple;
    }
}

TEST_F(LegacyEncoderTest, QualityScaleFeedback)
{
    encoder->resetForKeyframe(fields, legacySettings(320));
    // The three updates act on one encoder in turn, and each expectation needs the scale to be
    // still 1.0 before its update.
    encoder->channels[0].stepScale = encoder->channels[1].stepScale = 1.0;
    encoder->updateRate(10625, 425, 1.0f, 816); // exactly the 3400-bit budget
    EXPECT_EQ(encoder->channels[0].stepScale, 1.0);
    encoder->updateRate(10625, 100, 0.0f, 816); // silent and under budget
    EXPECT_EQ(encoder->channels[0].stepScale, 1.0);
    encoder->updateRate(10625, 850, 0.0f, 816); // silent but far over
    // 850 bytes are 6800 bits, twice the budget, so the scale grows even in silence, and by the
    // same amount in both channels.
    EXPECT_GT(encoder->channels[0].stepScale, 1.0);
    EXPECT_EQ(encoder->channels[0].stepScale, encoder->channels[1].stepScale);
}

} // namespace
