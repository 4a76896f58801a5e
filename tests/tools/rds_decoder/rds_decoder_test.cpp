/*
 * Checks the RDS decoder against the generator's own group cycle, in two stages. The first tests
 * turn a cycle into bits and push them straight into the block synchroniser, as data bits or as
 * differentially coded symbols, then compare the groups or block counts that come out. The fixture
 * tests start from a composite WAV file, demodulate it to symbols and push those through the same
 * synchroniser. Both stages expect the cycle of a default RdsStation, so the file has to carry
 * that station too.
 */
#include "tools/composite_generator/rds_groups.h"
#include "tools/composite_generator/wav_file.h"
#include "tools/rds_decoder/block_count.h"
#include "tools/rds_decoder/rds_block_sync.h"
#include "tools/rds_decoder/rds_demodulator.h"
#include "tools/rds_decoder/rds_station_text.h"
#include "tests/tools/rds_decoder/rds_cycle_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<ReceivedGroup> decodeDataBits(const std::vector<bool>& bits)
{
    // pushDataBit takes bits whose differential coding is already undone, so this path exercises
    // block synchronisation alone.
    RdsBlockSync sync;
    for (bool bit : bits) sync.pushDataBit(bit);
    return sync.groups();
}

// The generator's checkwords come from the generator polynomial; the decoder
// checks them with the standard's parity-check matrix and offset syndromes.
TEST(RdsBlockSync, FindsTheGroupsOfABitStreamAtAnyStart)
{
    const std::vector<RdsGroup> cycle = rdsGroupCycle(RdsStation{});
    const std::vector<bool> cycleBits = rdsGroupBits(cycle);
    // With 26-bit blocks and 104-bit groups, these starts lie on a group edge (0), on both sides
    // of a block edge (25, 26) and one bit before the next group (103).
    for (std::size_t skipped : {0u, 1u, 25u, 26u, 77u, 103u}) {
        std::vector<bool> bits(cycleBits.begin() + static_cast<std::ptrdiff_t>(skipped), cycleBits.end());
        bits.insert(bits.end(), cycleBits.begin(), cycleBits.end());
        const auto groups = decodeDataBits(bits);
        expectUnbrokenCycle(groups, cycle);
        // The inner remainder is the partial group at the front: skipping 77 bits leaves 27 before
        // the first group edge, skipping none leaves 0.
        const std::size_t whole = (bits.size() - (kRdsGroupBits - skipped) % kRdsGroupBits) / kRdsGroupBits;
        EXPECT_EQ(groups.size(), whole) << "skipped " << skipped;
    }
}

TEST(RdsBlockSync, FlagsTheBlockWithAFlippedBitAndUndoesDifferentialCoding)
{
    const std::vector<RdsGroup> cycle = rdsGroupCycle(RdsStation{});
    std::vector<bool> bits = rdsGroupBits(cycle);
    const std::size_t flipped = 5 * kRdsGroupBits + 2 * 26 + 7;  // group 5, block C
    bits[flipped] = !bits[flipped];
    // The biphase symbols as a modulator codes them: each one bit flips the level.
    RdsBlockSync sync;
    bool level = true;
    for (bool bit : bits) sync.pushSymbol(level = level != bit);
    const auto& groups = sync.groups();
    ASSERT_EQ(groups.size(), cycle.size() - 1) << "the first bit decodes against an unknown level";
    for (const ReceivedGroup& group : groups) {
        // The flipped bit is number 579, inside the group that starts at bit 520. That group must
        // still be reported, with only its third block marked invalid.
        const bool hit = group.firstBit == 5 * kRdsGroupBits;
        EXPECT_EQ(group.valid[2], !hit) << "group at bit " << group.firstBit;
        EXPECT_TRUE(group.valid[0] && group.valid[1] && group.valid[3]);
    }
}

// Places and valid blocks are counted the same way: a flawless stream loses
// nothing wherever its blocks begin and ends, and each broken block is one
// place lost.
TEST(RdsBlockCount, PlacesAndValidBlocksOfTheSameGrid)
{
    const std::vector<bool> cycleBits = rdsGroupBits(rdsGroupCycle(RdsStation{}));
    for (std::size_t skipped : {0u, 1u, 25u, 26u, 77u, 103u}) {
        for (std::size_t cut : {0u, 1u, 13u, 25u}) {
            std::vector<bool> bits(cycleBits.begin() + static_cast<std::ptrdiff_t>(skipped), cycleBits.end());
            for (int repeat = 0; repeat < 3; ++repeat) bits.insert(bits.end(), cycleBits.begin(), cycleBits.end());
            bits.resize(bits.size() - cut);
            for (uint64_t from : {0u, 1188u, 1200u}) {
                SCOPED_TRACE(testing::Message() << "skipped " << skipped << ", cut " << cut << ", from " << from);
                RdsBlockSync sync;
                for (bool bit : bits) sync.pushDataBit(bit);
                const BlockCount clean = countBlocksFrom(sync, from);
                // First block edge at or after from, counted in the shortened stream. For skipped
                // 1 and from 1188, 1189 % 26 is 19, so the edge is 7 bits on, at 1195. The outer
                // remainder turns a distance of 26 into 0.
                const std::size_t firstPlace = from + (26 - (from + skipped) % 26) % 26;
                EXPECT_EQ(clean.expected, (bits.size() - firstPlace) / 26);
                EXPECT_EQ(clean.valid, clean.expected);
                EXPECT_EQ(clean.errorRate(), 0.0);

                std::vector<bool> broken = bits;
                // The flips are whole multiples of 26 bits apart, so each hits a different block
                // wherever the grid lies; 60 and 61 break two neighbours in a row.
                for (std::size_t block : {60u, 61u, 200u}) broken[from + block * 26 + 3] = !broken[from + block * 26 + 3];
                RdsBlockSync brokenSync;
                for (bool bit : broken) brokenSync.pushDataBit(bit);
                const BlockCount lost = countBlocksFrom(brokenSync, from);
                EXPECT_EQ(lost.expected, clean.expected);
                EXPECT_EQ(lost.valid, clean.expected - 3);
            }
        }
    }
    EXPECT_EQ(countBlocksFrom(RdsBlockSync{}, 0).errorRate(), 1.0) << "nothing received: everything lost";
}

// At 1187.5 bit/s and 192 kHz, 19 bits last exactly 3072 samples, so only a multiple of 19 bits
// ends on a whole sample. An even number of ones brings the differential level back to where it
// started, ready for the next pass.
TEST(RdsGroups, LoopIsWholePilotCyclesWithAnEvenNumberOfOnes)
{
    const std::vector<bool> loop = rdsSeamlessLoopBits(rdsGroupCycle(RdsStation{}));
    EXPECT_EQ(loop.size() % 19, 0u);
    EXPECT_EQ(loop.size() % kRdsGroupBits, 0u);
    EXPECT_EQ(std::count(loop.begin(), loop.end(), true) % 2, 0);
    EXPECT_EQ(rdsLoopSamples(loop) * 19, loop.size() * 3072);
}

// Loads the composite afresh for each test; a failed assertion in SetUp keeps the test body from
// running on missing samples.
class TestComposite : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string error = readFloatWav(TARVO_TEST_COMPOSITE, rate_, composite_);
        ASSERT_EQ(error, "");
        ASSERT_EQ(rate_, 192000u);
    }

    std::vector<ReceivedGroup> decode(const std::vector<float>& composite)
    {
        RdsBlockSync sync;
        for (bool symbol : demodulateRdsSymbols(composite, rate_)) sync.pushSymbol(symbol);
        return sync.groups();
    }

    uint32_t rate_ = 0;
    std::vector<float> composite_;
};

TEST_F(TestComposite, EveryGroupOfTenSecondsDecodesWithCorrectCheckwords)
{
    // Needs at least 1,920,000 samples in the file, since the end iterator is not checked.
    const std::vector<float> tenSeconds(composite_.begin(), composite_.begin() + 10 * rate_);
    const auto groups = decode(tenSeconds);
    // 10 s hold 114 groups; the one cut at the start cannot count.
    EXPECT_GE(groups.size(), 113u);
    const std::vector<RdsGroup> cycle = rdsGroupCycle(RdsStation{});
    expectUnbrokenCycle(groups, cycle);
    RdsStationText text;
    for (const auto& group : groups) text.take(group);
    EXPECT_EQ(text.ps, "TARVOCOM");
    EXPECT_EQ(text.radioTextShown(), RdsStation{}.radioText);
    EXPECT_EQ(groups[0].blocks[0], 0x7A01);
}

// The player loops the file: across the seam the pilot, the bit clock and the
// differential coding must go on as if the file were endless.
TEST_F(TestComposite, LoopsWithoutASeam)
{
    std::vector<float> twice(composite_);
    twice.insert(twice.end(), composite_.begin(), composite_.end());
    const auto groups = decode(twice);
    // Samples times 1187.5 / 192000 gives bits; one group is allowed for the cut at the start,
    // none for the seam.
    EXPECT_GE(groups.size(), 2 * composite_.size() * 1187.5 / 192000.0 / kRdsGroupBits - 1);
    expectUnbrokenCycle(groups, rdsGroupCycle(RdsStation{}));
}

} // namespace
