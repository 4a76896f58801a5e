// The RDS data bits that the payloads carry, end to end: the test composite
// (real music and the test station's fixed cycle of groups) through the real
// demodulator, the block pipeline and the packet framer; the independent test
// decoder takes each block's RDS section apart, and the test tools' RDS
// decoder (differential decoding, block syndromes) finds the groups again.

#include "pipeline_fixture.h"

#include "tests/codec/pipeline/decoded_run.h"
#include "tests/tools/rds_decoder/rds_cycle_check.h"
#include "tools/rds_decoder/rds_station_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr std::size_t kRdsBlockBits = 26;
constexpr double kRdsBitRate = 1187.5;

const std::vector<SourceFrame>& testCompositeFrames()
{
    static const std::vector<SourceFrame> frames = demodulatedFile(TARVO_TEST_COMPOSITE);
    return frames;
}

struct RdsShare {
    std::size_t bitsCarried = 0;
    std::size_t groupsFound = 0;
    std::size_t blocksValid = 0;
    std::size_t groupsSent = 0;   // whole groups in the bits the composite carried
    std::size_t blocksSent = 0;
};

TEST(RdsThroughPayload, EveryGroupOfTheTestCompositeComesBackWithCorrectCheckwords)
{
    const std::vector<SourceFrame>& frames = testCompositeFrames();
    ASSERT_FALSE(frames.empty()) << "cannot read " << TARVO_TEST_COMPOSITE;
    const auto wholeComposite = static_cast<uint32_t>(frames.size() / kBlockFrames);
    const std::vector<RdsGroup> cycle = rdsGroupCycle(RdsStation{});
    // The default stream format over the whole composite; the others, whose
    // keyframe blocks in front of the RDS section differ, over three seconds.
    const struct {
        int32_t format;
        uint32_t blocks;
    } runs[] = {{3, wholeComposite}, {0, 283}, {1, 283}, {2, 283}};
    for (const auto& [format, blocks] : runs) {
        SCOPED_TRACE(::testing::Message() << "stream format " << format);
        TarvocomInstanceConfig config;
        config.stream.streamFormat = format;
        config.stream.resetInterval = 0.5f; // the settings' default: many keyframe blocks
        RdsBlockSync sync;
        RdsShare share;
        encodeAndDecode(config, frames, blocks, [&](const test_decoder::DecodedBlock& block, uint32_t) {
            ASSERT_TRUE(block.rds.has_value()) << block.message;
            // The section carries the biphase symbols' levels, still differentially coded.
            for (uint8_t bit : block.rds->bits) sync.pushSymbol(bit != 0);
            share.bitsCarried += block.rds->bits.size();
        });
        const std::vector<ReceivedGroup>& groups = sync.groups();
        for (const ReceivedGroup& group : groups) {
            share.groupsFound += group.allValid();
            for (bool valid : group.valid) share.blocksValid += valid;
        }
        const double seconds = double(blocks) * kBlockFrames / 192000.0;
        share.blocksSent = static_cast<std::size_t>(seconds * kRdsBitRate) / kRdsBlockBits;
        share.groupsSent = share.blocksSent / 4;
        std::printf("format %d: %zu RDS bits in %.3f s; groups with correct checkwords %zu of %zu sent, "
                    "blocks %zu of %zu\n",
                    format, share.bitsCarried, seconds, share.groupsFound, share.groupsSent, share.blocksValid,
                    share.blocksSent);
        // One bit per period of the composite's bit clock, less the first
        // few (10 measured) before the encoder's smoothed RDS power passes its
        // decision threshold: never more, and not a block's worth fewer.
        const double clockBits = seconds * kRdsBitRate;
        EXPECT_LE(double(share.bitsCarried), clockBits + 1.0);
        EXPECT_GE(double(share.bitsCarried), clockBits - double(kRdsBlockBits));
        // Every group but the first, cut one, which the decoder synchronises on.
        EXPECT_GE(share.groupsFound + 1, share.groupsSent);
        // ...and the groups are the generator's cycle in order, none lost or slipped.
        expectUnbrokenCycle(groups, cycle);
        RdsStationText text;
        for (const ReceivedGroup& group : groups) text.take(group);
        EXPECT_EQ(text.ps, "TARVOCOM");
        EXPECT_EQ(groups.front().blocks[0], 0x7A01);
    }
}

} // namespace
