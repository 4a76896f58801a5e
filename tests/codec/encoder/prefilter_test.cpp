/*
 * Runs BlockPrefilter over short synthetic blocks and reads its public state afterwards. Samples
 * are filtered in place through process(pointer, count), so the tone test filters a copy and keeps
 * the input for comparison. The filter's state lives on between calls, which is why each scenario
 * starts with a new object.
 */
#include "codec/encoder/block_prefilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(BlockPrefilter, EmptyAndSilentBlocksPassUnchanged)
{
    BlockPrefilter filter;
    float sample = 0.25f;
    filter.process(&sample, 0);
    EXPECT_EQ(sample, 0.25f);
    std::vector<float> silence(400, 0.0f);
    filter.process(silence.data(), 400);
    for (float v : silence) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(filter.highLevel, 0.0f);
    EXPECT_EQ(filter.bandLevel, 0.0f);
}

TEST(BlockPrefilter, MidBandPassesAndNyquistContentIsSmoothed)
{
    BlockPrefilter mid;
    std::vector<float> tone(4000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1100.0f * i / 38400.0f);
    std::vector<float> filtered = tone;
    mid.process(filtered.data(), static_cast<uint32_t>(filtered.size()));
    // The first 3000 samples are left out, so only the settled filter has to reproduce the tone.
    for (size_t i = 3000; i < tone.size(); ++i) EXPECT_NEAR(filtered[i], tone[i], 1e-6) << i;

    BlockPrefilter high;
    std::vector<float> alternating(4000);
    // Flipping the sign at each sample gives the highest frequency that sampling can carry.
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = (i % 2) ? 0.5f : -0.5f;
    high.process(alternating.data(), static_cast<uint32_t>(alternating.size()));
    EXPECT_LT(std::fabs(alternating.back()), 0.3f); // c falls towards 1/3
    EXPECT_GT(high.highLevel, 0.2f);
}

TEST(BlockPrefilter, ExtremeStateIsClearedAtTheNextBlock)
{
    struct Case {
        double value, expected;
    };
    // The limits differ by sign: -3.95e27 is pulled in to -3.9e27 while 3.95e27 stays, and the
    // larger magnitudes, NaN and infinity become 0.
    const Case cases[] = {{5e27, 0.0}, {-4.5e27, 0.0}, {-3.95e27, -3.9e27}, {3.95e27, 3.95e27},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0}, {std::numeric_limits<double>::infinity(), 0.0}};
    for (const Case& c : cases) {
        BlockPrefilter filter;
        filter.highOutput = c.value;
        filter.bandOutput[2] = c.value;
        filter.smoothed = static_cast<float>(c.value);
        // A count of 0 still runs the state check and touches no sample, so a null pointer is
        // enough here.
        filter.process(nullptr, 0);
        EXPECT_EQ(filter.highOutput, c.expected) << c.value;
        EXPECT_EQ(filter.bandOutput[2], c.expected) << c.value;
        EXPECT_EQ(filter.smoothed, static_cast<float>(c.expected)) << c.value;
    }
}

TEST(BlockPrefilter, LevelsSaturateAtOne)
{
    BlockPrefilter filter;
    std::vector<float> loud(20000);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i % 2) ? 1e4f : -1e4f;
    filter.process(loud.data(), static_cast<uint32_t>(loud.size()));
    EXPECT_EQ(filter.highLevel, 1.0f);
}

} // namespace
