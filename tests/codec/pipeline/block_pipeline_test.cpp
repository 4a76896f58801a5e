/*
 * Runs demodulated music through a BlockPipeline on the test's own thread and examines the packets
 * that a capturing writer collects. A test sets the configuration, calls build and feeds blocks;
 * the pipeline holds a pointer to that configuration, so a setting changed between two feeds acts
 * on the blocks after it. The writer outlives each pipeline and keeps adding packets, so tests
 * that build repeatedly clear it first. One test also attaches a tap to compare the reconstruction
 * with the input.
 */
#include "pipeline_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

struct BlockPipelineTest : ::testing::Test {
    TarvocomInstanceConfig config;
    CapturingWriter writer;
    // Declared last so that it is destroyed first, while the configuration and writer it points to
    // still exist.
    std::unique_ptr<BlockPipeline> pipeline;

    // Sets only format, rate and keyframe interval. Plus, variable rate and GPS settings keep what
    // the test gave them, so those needed from the first block may be set before this call.
    void build(int32_t format, int32_t bitRate, float interval = 0.5f)
    {
        config.stream.streamFormat = format;
        config.stream.bitrate = KilobitsPerSecond{bitRate};
        config.stream.resetInterval = interval;
        pipeline = std::make_unique<BlockPipeline>(&config, &writer);
    }
    // Returns packet positions, which equal block numbers as long as the packets were collected
    // from the first block on.
    std::vector<size_t> keyframePackets() const
    {
        std::vector<size_t> at;
        for (size_t i = 0; i < writer.packets.size(); ++i)
            if (writer.packets[i].keyframe) at.push_back(i);
        return at;
    }
};

TEST_F(BlockPipelineTest, EveryFortyEighthBlockCarriesAKeyframe)
{
    build(3, 320);
    feedBlocks(*pipeline, 100);
    // A block of 2040 frames at 192 kHz lasts 10.625 ms. 47 blocks give 0.499 s and 48 give 0.51
    // s, so 48 is the first count to reach the half second.
    EXPECT_EQ(keyframePackets(), (std::vector<size_t>{0, 48, 96}));
    const CapturedPacket& first = writer.packets[0];
    EXPECT_EQ(first.format, 3);
    EXPECT_EQ(first.samples, 2040u);
    EXPECT_EQ(first.payload[2], 0x01); // 320 kbit/s
    EXPECT_EQ(first.payload[3], 0x40);
    EXPECT_EQ(first.payload[4] & 0x70, 0); // no Plus, VBR or auxiliary data
}

// An interval that cannot be counted in frames must still give keyframes (or,
// when far too long, the first one only), never an undefined conversion.
TEST_F(BlockPipelineTest, IntervalsOutsideTheFrameCountAreLimited)
{
    const struct {
        float interval;
        size_t keyframes;
    } rows[] = {
        {0.0f, 10},
        {-0.5f, 10},
        {-99999999999.0f, 10},
        {-std::numeric_limits<float>::infinity(), 10},
        {std::numeric_limits<float>::quiet_NaN(), 10},
        {99999999999.0f, 1},
        {std::numeric_limits<float>::infinity(), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interval);
        writer.packets.clear();
        build(1, 448, row.interval);
        feedBlocks(*pipeline, 10);
        EXPECT_EQ(keyframePackets().size(), row.keyframes);
    }
}

TEST_F(BlockPipelineTest, FormatChangesBuildEncodersWithAKeyframe)
{
    build(3, 320);
    feedBlocks(*pipeline, 10);
    config.stream.streamFormat = 1;
    // The last argument continues the input where the previous feed stopped, so only the settings
    // change at the switch.
    feedBlocks(*pipeline, 5, 10);
    config.stream.streamFormat = 2; // same encoder, no keyframe
    feedBlocks(*pipeline, 5, 15);
    config.stream.streamFormat = 0;
    config.stream.bitrate = KilobitsPerSecond{576}; // left over from another format
    feedBlocks(*pipeline, 5, 20);
    config.stream.streamFormat = 3;
    config.stream.bitrate = KilobitsPerSecond{320};
    feedBlocks(*pipeline, 5, 25);
    // The run of 30 blocks is shorter than the 48-block interval, so each keyframe after the first
    // comes from a format change.
    EXPECT_EQ(keyframePackets(), (std::vector<size_t>{0, 10, 20, 25}));
    EXPECT_EQ(writer.packets[15].format, 2);
    const auto& legacy = writer.packets[20].payload;
    EXPECT_EQ(legacy[2] * 256 + legacy[3], 400); // format 0 held to its highest rate
}

TEST_F(BlockPipelineTest, PlusAndVariableRateKeyframe)
{
    config.stream.plusMode = true;
    config.stream.variableBitrate = true;
    config.stream.vbrNoiseLevel = 256;
    config.stream.vbrMaxBitrate = 0;
    build(3, 256);
    feedBlocks(*pipeline, 1);
    const auto& payload = writer.packets[0].payload;
    EXPECT_EQ(payload[4] & 0x60, 0x60);
    EXPECT_EQ(payload[33], 80);
    EXPECT_EQ(payload[34] * 256 + payload[35], 256);
}

// The rate control keeps the stream near its configured rate on real input.
TEST_F(BlockPipelineTest, BitRateIsFollowedInEveryFormat)
{
    struct Case {
        int32_t format, rate;
        bool plus;
    };
    const Case cases[] = {{3, 320, false}, {3, 192, true}, {3, 640, false}, {1, 320, false},
                          {2, 448, false}, {0, 320, false}, {0, 400, false}};
    for (const Case& c : cases) {
        writer.packets.clear();
        config.stream.plusMode = c.plus;
        build(c.format, c.rate);
        feedBlocks(*pipeline, 180);
        double bits = 0;
        // The first 60 packets are left out to give the rate control time to settle.
        for (size_t i = 60; i < writer.packets.size(); ++i)
            bits += 8.0 * (writer.packets[i].payload.size() + CapturingWriter::kHeaderBytes);
        // The remaining 120 blocks last 1.275 s. At 320 kbit/s a packet averages 425 bytes with
        // its header, and the 8 % tolerance allows 25.6 kbit/s either way.
        const double kbps = bits / (120 * 0.010625) / 1000.0;
        EXPECT_NEAR(kbps, c.rate, 0.08 * c.rate) << "format " << c.format << " at " << c.rate;
    }
}

TEST_F(BlockPipelineTest, ReconstructionFollowsTheInput)
{
    CollectingTap tap;
    build(3, 320);
    pipeline->setReconstructionTap(&tap);
    feedBlocks(*pipeline, 60);
    const auto& frames = demodulatedMusic();
    double signal = 0, noise = 0;
    // Skips the first 20 blocks while the coder settles. The reconstruction has 408 samples for
    // 2040 frames, so sample i is compared with frame 5 * i.
    for (size_t i = 20 * 408; i < tap.left.size(); ++i) {
        const double x = frames[i * 5].left;
        signal += x * x;
        noise += (tap.left[i] - x) * (tap.left[i] - x);
    }
    // The prefilter leaves this mix nearly untouched, so the error is the quantiser's.
    EXPECT_GT(10.0 * std::log10(signal / noise), 20.0);
}

TEST_F(BlockPipelineTest, InputResetRequestsAKeyframe)
{
    build(3, 320);
    feedBlocks(*pipeline, 5);
    pipeline->onInputReset();
    // Block 5 is far short of the regular interval, so its keyframe can only come from the reset.
    feedBlocks(*pipeline, 5, 5);
    EXPECT_EQ(keyframePackets(), (std::vector<size_t>{0, 5}));
}

// A changed GPS setting asks for a restart of the stamping; the block thread
// takes the request while it stamps.
TEST_F(BlockPipelineTest, TheBlockThreadRestartsGpsStampingOnRequest)
{
    build(3, 320);
    // No device opens at this path, so the request has to be cleared without any GPS input.
    config.stream.gpsDeviceName.set("/nonexistent/gps");
    config.stream.gpsResetRequest = true;
    feedBlocks(*pipeline, 1);
    EXPECT_TRUE(config.stream.gpsResetRequest.load()); // nothing is stamped while GPS is off
    config.stream.gpsEnabled = true;
    feedBlocks(*pipeline, 1, 1);
    EXPECT_FALSE(config.stream.gpsResetRequest.load());
    config.stream.gpsEnabled = false;
    feedBlocks(*pipeline, 1, 2);
}

} // namespace
