#include "tools/composite_generator/rds_groups.h"
#include "tools/composite_generator/wav_file.h"
#include "tools/rds_decoder/rds_block_sync.h"
#include "tools/rds_decoder/rds_demodulator.h"
#include "tools/rds_decoder/rds_station_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::size_t kGroupBits = 104;

std::vector<ReceivedGroup> decodeDataBits(const std::vector<bool>& bits)
{
    RdsBlockSync sync;
    for (bool bit : bits) sync.pushDataBit(bit);
    return sync.groups();
}

// Where the received groups sit in the expected cycle, or -1.
int placeInCycle(const ReceivedGroup& group, const std::vector<RdsGroup>& cycle)
{
    for (std::size_t i = 0; i < cycle.size(); ++i)
        if (std::equal(cycle[i].begin(), cycle[i].end(), group.blocks.begin())) return static_cast<int>(i);
    return -1;
}

// Every group correct and each the one after the previous, one group length
// later: no group lost, none slipped.
void expectUnbrokenCycle(const std::vector<ReceivedGroup>& groups, const std::vector<RdsGroup>& cycle)
{
    ASSERT_FALSE(groups.empty());
    const int first = placeInCycle(groups[0], cycle);
    ASSERT_GE(first, 0);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        EXPECT_TRUE(groups[k].allValid()) << "group " << k;
        EXPECT_EQ(placeInCycle(groups[k], cycle), static_cast<int>((first + k) % cycle.size())) << "group " << k;
        if (k > 0) {
            EXPECT_EQ(groups[k].firstBit - groups[k - 1].firstBit, kGroupBits) << "group " << k;
        }
    }
}

// The generator's checkwords come from the generator polynomial; the decoder
// checks them with the standard's parity-check matrix and offset syndromes.
TEST(RdsBlockSync, FindsTheGroupsOfABitStreamAtAnyStart)
{
    const std::vector<RdsGroup> cycle = rdsGroupCycle(RdsStation{});
    const std::vector<bool> cycleBits = rdsGroupBits(cycle);
    for (std::size_t skipped : {0u, 1u, 25u, 26u, 77u, 103u}) {
        std::vector<bool> bits(cycleBits.begin() + static_cast<std::ptrdiff_t>(skipped), cycleBits.end());
        bits.insert(bits.end(), cycleBits.begin(), cycleBits.end());
        const auto groups = decodeDataBits(bits);
        expectUnbrokenCycle(groups, cycle);
        const std::size_t whole = (bits.size() - (kGroupBits - skipped) % kGroupBits) / kGroupBits;
        EXPECT_EQ(groups.size(), whole) << "skipped " << skipped;
    }
}

TEST(RdsBlockSync, FlagsTheBlockWithAFlippedBitAndUndoesDifferentialCoding)
{
    const std::vector<RdsGroup> cycle = rdsGroupCycle(RdsStation{});
    std::vector<bool> bits = rdsGroupBits(cycle);
    const std::size_t flipped = 5 * kGroupBits + 2 * 26 + 7;  // group 5, block C
    bits[flipped] = !bits[flipped];
    // The biphase symbols as a modulator codes them: each one bit flips the level.
    RdsBlockSync sync;
    bool level = true;
    for (bool bit : bits) sync.pushSymbol(level = level != bit);
    const auto& groups = sync.groups();
    ASSERT_EQ(groups.size(), cycle.size() - 1) << "the first bit decodes against an unknown level";
    for (const ReceivedGroup& group : groups) {
        const bool hit = group.firstBit == 5 * kGroupBits;
        EXPECT_EQ(group.valid[2], !hit) << "group at bit " << group.firstBit;
        EXPECT_TRUE(group.valid[0] && group.valid[1] && group.valid[3]);
    }
}

TEST(RdsGroups, LoopIsWholePilotCyclesWithAnEvenNumberOfOnes)
{
    const std::vector<bool> loop = rdsSeamlessLoopBits(rdsGroupCycle(RdsStation{}));
    EXPECT_EQ(loop.size() % 19, 0u);
    EXPECT_EQ(loop.size() % kGroupBits, 0u);
    EXPECT_EQ(std::count(loop.begin(), loop.end(), true) % 2, 0);
    EXPECT_EQ(rdsLoopSamples(loop) * 19, loop.size() * 3072);
}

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
    EXPECT_GE(groups.size(), 2 * composite_.size() * 1187.5 / 192000.0 / kGroupBits - 1);
    expectUnbrokenCycle(groups, rdsGroupCycle(RdsStation{}));
}

} // namespace
