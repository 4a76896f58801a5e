#include "pipeline_fixture.h"

#include "codec/pipeline/trp_packet_writer.h"
#include "tools/test_decoder/stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// Every block's reconstruction as the encoder holds it.
struct BlockTap : ReconstructionTap {
    std::deque<test_decoder::BlockReconstruction> blocks;
    void onBlockReconstructed(std::span<const double> l, std::span<const double> r, std::span<const double> q,
                              float energy) override
    {
        test_decoder::BlockReconstruction block;
        block.left.assign(l.begin(), l.end());
        block.right.assign(r.begin(), r.end());
        block.quadrature.assign(q.begin(), q.end());
        block.energy = energy;
        blocks.push_back(std::move(block));
    }
};

using Setting = StreamSetting;

// Which blocks of the frames are coded, and which packets of the run are lost.
struct Excerpt {
    uint32_t firstBlock = 0;
    uint32_t blocks = 150;
    size_t lostFrom = 0, lostTo = 0;
};

bool allFinite(const std::vector<double>& values)
{
    return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

// The independent test decoder, fed with the packets of the real framer,
// reproduces the encoder's reconstruction bit for bit in every block, and the
// reconstruction never holds anything but numbers.
void expectBitExact(const Setting& s, const std::vector<SourceFrame>& frames, const Excerpt& run = {})
{
    TarvocomInstanceConfig config;
    applyStreamSetting(config, s);
    TRPSender sender(&config);
    test_decoder::StreamDecoder decoder;
    BlockTap tap;
    size_t compared = 0;
    size_t sent = 0;
    bool waiting = false;
    sender.setSinkOverride([&](const uint8_t* bytes, uint32_t length, int64_t counter, TRP::Priority) {
        if (counter < 0) return;
        ASSERT_FALSE(tap.blocks.empty());
        const test_decoder::BlockReconstruction expected = std::move(tap.blocks.front());
        tap.blocks.pop_front();
        const size_t index = sent++;
        ASSERT_TRUE(allFinite(expected.left) && allFinite(expected.right) && allFinite(expected.quadrature))
            << "block " << index;
        if (index >= run.lostFrom && index < run.lostTo) {
            waiting = true;
            return;
        }
        const test_decoder::DecodedBlock block = decoder.decode({bytes, length});
        // After a loss the audio resumes with the next keyframe.
        if (waiting && !(bytes[1] & 0x40)) {
            ASSERT_EQ(block.status, test_decoder::BlockStatus::WaitingForKeyframe) << "block " << index;
            return;
        }
        waiting = false;
        ASSERT_EQ(block.status, test_decoder::BlockStatus::Decoded) << block.message << " at block " << compared;
        ASSERT_EQ(block.audio.left, expected.left) << "block " << compared;
        ASSERT_EQ(block.audio.right, expected.right) << "block " << compared;
        ASSERT_EQ(block.audio.quadrature, expected.quadrature) << "block " << compared;
        ASSERT_EQ(block.audio.energy, expected.energy) << "block " << compared;
        ++compared;
    });
    TrpPacketWriter writer(sender);
    BlockPipeline pipeline(&config, &writer);
    pipeline.setReconstructionTap(&tap);
    feedBlocks(pipeline, run.blocks, run.firstBlock, frames);
    EXPECT_EQ(sent, run.blocks);
    EXPECT_GT(compared, run.blocks * 2 / 3);
}

TEST(DecoderCrosscheck, EveryFormatAndRateDecodesToTheEncodersReconstruction)
{
    const Setting settings[] = {
        {0, 320, false, false, 0.5f}, {0, 400, false, false, 0.5f}, {1, 320, false, false, 0.5f},
        {1, 576, false, false, 0.5f}, {2, 448, false, false, 0.5f}, {3, 320, false, false, 0.5f},
        {3, 1000, false, false, 0.5f}, {3, 160, true, false, 0.5f}, {3, 256, true, true, 0.5f},
        {3, 320, false, false, 5.0f},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(::testing::Message() << "format " << s.format << " at " << s.bitRate << (s.plus ? " Plus" : "")
                                          << (s.vbr ? " VBR" : ""));
        expectBitExact(s, demodulatedMusic());
        expectBitExact(s, demodulatedTones());
    }
}

TEST(DecoderCrosscheck, DecodingResumesBitExactAtTheKeyframeAfterLostPackets)
{
    for (int32_t format : {0, 1, 3}) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        expectBitExact({format, 320, false, false, 0.5f}, demodulatedMusic(), {.lostFrom = 10, .lostTo = 13});
    }
}

// Stretches of the real-music test composite where a strongly correlated
// passage of the right channel drives the single-precision recursion into
// overflow, so that the predictor's coefficients come out NaN (after 11 and 20
// blocks of these runs). The prediction is clamped to the limit and coding
// carries on with numbers only, decoded bit for bit.
TEST(DecoderCrosscheck, RunawayPredictorOnRealMusicStaysFiniteAndDecodesBitExact)
{
    static const std::vector<SourceFrame> frames = demodulatedFile(TARVO_TEST_COMPOSITE);
    ASSERT_FALSE(frames.empty()) << "cannot read " << TARVO_TEST_COMPOSITE;
    const struct {
        Setting setting;
        Excerpt run;
    } stretches[] = {
        {{3, 768, false, false, 0.5f}, {.firstBlock = 283, .blocks = 20}},
        {{3, 640, false, false, 5.0f}, {.firstBlock = 472, .blocks = 30}},
    };
    for (const auto& stretch : stretches) {
        SCOPED_TRACE(::testing::Message() << stretch.setting.bitRate << " kbit/s from block " << stretch.run.firstBlock);
        expectBitExact(stretch.setting, frames, stretch.run);
    }
}

} // namespace
