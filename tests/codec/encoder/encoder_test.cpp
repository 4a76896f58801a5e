/*
 * Runs one set of checks over both DoubleEncoder and FloatEncoder through a typed fixture. The
 * block tests call resetForKeyframe first, which fills 36 field bytes (18 per channel), then
 * encodeBlock, and the tone test feeds energy and count back through updateRate. Samples and
 * indices lie in buffers of three stretches of kMaxBlockSamples: left, right, quadrature. A tap
 * hands back the reconstruction, so the tone test can measure it against the input.
 */
#include "codec/encoder/encoder.h"

#include "config/instance_config.h"
#include "codec/payload/keyframe_channel_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Keeps what the tap saw of the last block.
struct LastBlockTap : ReconstructionTap {
    std::vector<double> left, right, quadrature;
    float energy = 0.0f;
    void onBlockReconstructed(std::span<const double> l, std::span<const double> r, std::span<const double> q,
                              float e) override
    {
        // The spans are only views, so their values are copied for the test to read after
        // encodeBlock returns.
        left.assign(l.begin(), l.end());
        right.assign(r.begin(), r.end());
        quadrature.assign(q.begin(), q.end());
        energy = e;
    }
};

struct BlockBuffers {
    // Both buffers start at zero, and no test here writes the quadrature stretch, so quadrature
    // input stays silent.
    std::vector<float> samples = std::vector<float>(3 * kMaxBlockSamples, 0.0f);
    std::vector<int32_t> indices = std::vector<int32_t>(3 * kMaxBlockSamples, 0);
    float* left() { return samples.data(); }
    float* right() { return samples.data() + kMaxBlockSamples; }
};

KeyframeEncoderSettings settingsAt(int32_t format, int32_t bitRate)
{
    KeyframeEncoderSettings settings;
    settings.streamFormat = format;
    settings.bitRate = bitRate;
    settings.maxBitRate = bitRate;
    return settings;
}

template <typename E>
class EncoderTest : public ::testing::Test {
protected:
    TarvocomInstanceConfig config;
    // Declared after config, whose address it takes: members die in reverse order, so config
    // outlives the encoder.
    std::unique_ptr<E> encoder = std::make_unique<E>(&config);
    int32_t format() const { return std::is_same_v<E, DoubleEncoder> ? 1 : 3; }
};

using EncoderTypes = ::testing::Types<DoubleEncoder, FloatEncoder>;
TYPED_TEST_SUITE(EncoderTest, EncoderTypes);

TYPED_TEST(EncoderTest, FreshKeyframeCarriesSilence)
{
    uint8_t fields[36] = {};
    const int32_t width = this->encoder->resetForKeyframe(fields, settingsAt(this->format(), 320));
    EXPECT_EQ(width, 7); // mode 2 at 320 kbit/s
    // Format 1 carries 16 history bytes of 128 per channel; format 3 carries 12 and the last four
    // must be 0.
    const int history = this->format() == 1 ? 16 : 12;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 16; ++k) EXPECT_EQ(fields[18 * c + k], k < history ? 128 : 0) << c << " " << k;
        EXPECT_EQ(fields[18 * c + 16], 0);
    }
}

TYPED_TEST(EncoderTest, UnequalScalesAreEvenedOutBeforeTheyAreSent)
{
    auto& rate = this->encoder->rateControl();
    // The geometric mean of 0.5 and 2.0 is 1.0. A scale byte b stands for 2 * (b / 255)^2, so 1.0
    // becomes 255 * sqrt(0.5) = 180.3, sent as 180 for both channels.
    rate.channels[0].stepScale = 0.5;
    rate.channels[1].stepScale = 2.0;
    uint8_t fields[36] = {};
    this->encoder->resetForKeyframe(fields, settingsAt(2, 320));
    EXPECT_EQ(fields[17], 180);
    EXPECT_EQ(fields[35], 180);
    const double restored = 2.0 * (180.0 / 255.0) * (180.0 / 255.0);
    // The byte gives back only about 0.9965, so this tolerance shows that channel 2 holds the mean
    // before rounding, while channel 0 below holds the reloaded value.
    EXPECT_NEAR(rate.channels[2].stepScale, 1.0, 1e-6);
    if (this->format() == 1) {
        EXPECT_EQ(rate.channels[0].stepScale, restored);
        rate.channels[0].stepScale = 0.5;
        rate.channels[1].stepScale = 0.8;
        this->encoder->resetForKeyframe(fields, settingsAt(1, 320));
        // Here the byte carries the larger scale, 0.8, and not the geometric mean of about 0.63.
        EXPECT_EQ(fields[17], keyframe_bytes::scaleByte(0.8));
    }
}

TYPED_TEST(EncoderTest, EmptyBlockIsQuadratureSilent)
{
    uint8_t fields[36] = {};
    this->encoder->resetForKeyframe(fields, settingsAt(this->format(), 320));
    BlockBuffers block;
    // Starting at -1 shows that even a block of no samples writes both results.
    float energy = -1.0f;
    int32_t count = -1;
    EXPECT_TRUE(this->encoder->encodeBlock(block.samples.data(), block.indices.data(), 0, energy, count));
    EXPECT_EQ(energy, 0.0f);
    EXPECT_EQ(count, 0);
}

// Left and right share one procedure on two threads: the same input must give
// the same indices, and the reconstruction must follow the input closely.
TYPED_TEST(EncoderTest, BothChannelsCodeATonesAlikeAndCloseToTheInput)
{
    LastBlockTap tap;
    this->encoder->setReconstructionTap(&tap);
    uint8_t fields[36] = {};
    this->encoder->resetForKeyframe(fields, settingsAt(this->format(), 320));
    BlockBuffers block;
    double signal = 0.0;
    double noise = 0.0;
    // Counts on across blocks, so the tone has no phase jump at a block edge.
    uint32_t t = 0;
    for (int b = 0; b < 40; ++b) {
        std::vector<float> input(408);
        for (auto& v : input) {
            v = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 997.0 * t / 38400.0));
            ++t;
        }
        std::copy(input.begin(), input.end(), block.left());
        std::copy(input.begin(), input.end(), block.right());
        float energy = 0.0f;
        int32_t count = 0;
        EXPECT_TRUE(this->encoder->encodeBlock(block.samples.data(), block.indices.data(), 408, energy, count));
        // Left and right count 408 each; quadrature is not counted.
        EXPECT_EQ(count, 816);
        for (int i = 0; i < 408; ++i) ASSERT_EQ(block.indices[i], block.indices[kMaxBlockSamples + i]) << b << " " << i;
        ASSERT_EQ(tap.left, tap.right);
        EXPECT_FLOAT_EQ(tap.energy, energy);
        // Ten blocks pass unmeasured, so the start from an empty history does not weigh on the
        // ratio.
        if (b >= 10)
            for (int i = 0; i < 408; ++i) {
                signal += double(input[i]) * input[i];
                noise += (tap.left[i] - block.left()[i]) * (tap.left[i] - block.left()[i]);
            }
        // Reports a block exactly on budget: 408 samples at 38400 per second last 10.625 ms, which
        // at 320 kbit/s is 3400 bits or 425 bytes.
        this->encoder->updateRate(10625, 425, 816, energy, static_cast<uint32_t>(count));
    }
    // Above 30 dB, the noise energy is less than a thousandth of the signal energy.
    EXPECT_GT(10.0 * std::log10(signal / noise), 30.0);
}

// No block is coded here, so each encoder goes away with its worker still idle. A lost wake-up
// would show as a hang, not as a failed expectation.
TYPED_TEST(EncoderTest, DestroyingWhileTheWorkerWaitsReturns)
{
    for (int i = 0; i < 20; ++i) this->encoder = std::make_unique<TypeParam>(&this->config);
}

} // namespace
