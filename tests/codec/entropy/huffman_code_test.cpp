/*
 * Checks the way from group counts to codes. MagnitudeGroups splits the magnitudes 0 to 254 by bit
 * rate, HuffmanCodeBuilder spreads each group's count over its symbols as leaf weights and merges
 * them into a tree, and the finished codes land in a table indexed by symbol plus bias. A simple
 * reference construction on SortedList reads the builder's leaf weights and must arrive at the
 * same codes, so ties have to be broken alike in both.
 */
#include "codec/entropy/huffman_code_builder.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

struct GroupLayoutCase {
    int32_t bitRate;
    uint32_t groups;
    std::vector<uint32_t> firsts; // first magnitude of every group
};

TEST(MagnitudeGroups, FollowTheBitRate)
{
    // From 256 on, each full 64 adds one group: 383 still gives 14, 384 gives 15, and 960 gives 13
    // + 704 / 64 = 24. An added group is one magnitude wide and pushes the widening groups (2, 3,
    // 5, 8 and so on) upwards.
    const GroupLayoutCase cases[] = {
        {0, 13, {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233}},
        {256, 13, {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233}},
        {320, 14, {0, 1, 2, 3, 4, 6, 9, 14, 22, 35, 56, 90, 145, 234}},
        {383, 14, {0, 1, 2, 3, 4, 6, 9, 14, 22, 35, 56, 90, 145, 234}},
        {384, 15, {0, 1, 2, 3, 4, 5, 7, 10, 15, 23, 36, 57, 91, 146, 235}},
        {960, 24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 19, 24, 32, 45, 66, 100, 155, 244}},
    };
    for (const GroupLayoutCase& c : cases) {
        const MagnitudeGroups g = MagnitudeGroups::forBitRate(c.bitRate);
        ASSERT_EQ(g.count, c.groups) << c.bitRate;
        for (uint32_t i = 0; i < c.groups; ++i) EXPECT_EQ(g.first[i], c.firsts[i]) << c.bitRate << " group " << i;
        // usedWidth matters for the last group, which is cut short: at 320 it starts at 234 and
        // uses 21 magnitudes.
        EXPECT_EQ(g.first[g.count - 1] + g.usedWidth(g.count - 1), 255u) << "the last group ends at 254";
    }
}

struct WeightCase {
    const char* name;
    std::vector<uint32_t> groupCounts;
    uint32_t escapeCount;
    std::vector<std::pair<int32_t, uint32_t>> weights; // symbol, weight
};

TEST(HuffmanCodeBuilder, InterpolatesTheQuotedLeafWeights)
{
    std::vector<std::pair<int32_t, uint32_t>> wide;
    // The tenth group at rate 320 covers 35 to 55. Its weights fall by 3 per magnitude within each
    // half, with a jump from 82 at 44 to 43 at 45.
    for (int32_t m = 35; m <= 44; ++m) wide.push_back({m, uint32_t(109 - 3 * (m - 35))});
    for (int32_t m = 45; m <= 55; ++m) wide.push_back({m, uint32_t(43 - 3 * (m - 45))});
    // Both signs of a magnitude weigh the same.
    wide.push_back({-45, 43});
    // The numbers fit a group total of (2 * count - 1) * 1024, halved between the signs except for
    // 0. Count 15 gives 0 the weight 29 * 1024 = 29696, and count 9 gives 1 and -1 each 17 * 512 =
    // 8704. With count 2, magnitudes 4 and 5 share 1536 per sign as 1067 + 469.
    const WeightCase cases[] = {
        {"escapes only", {0}, 15, {{255, 14848}, {-255, 14848}, {256, 1}}},
        {"zeros only", {15}, 0, {{256, 1}, {0, 29696}}},
        {"narrow groups",
         {15, 9, 5, 3, 2, 1},
         0,
         {{0, 29696}, {1, 8704}, {-1, 8704}, {2, 4608}, {3, 2560}, {-3, 2560}, {4, 1067}, {5, 469}, {-5, 469},
          {6, 255}, {7, 128}, {8, 86}, {-8, 86}}},
        {"wide group second half", {15, 12, 10, 8, 7, 6, 5, 4, 3, 2}, 0, wide},
    };
    CoderFixture f;
    auto builder = std::make_unique<HuffmanCodeBuilder>(&f.config);
    const MagnitudeGroups groups = MagnitudeGroups::forBitRate(320);
    EntropyCodeTable table;
    for (const WeightCase& c : cases) {
        // leafWeight reports on the latest build, so the weights are checked before the next case
        // is built.
        builder->buildHuffmanCode(c.groupCounts.data(), uint32_t(c.groupCounts.size()), c.escapeCount, groups, true,
                                  table);
        for (const auto& [symbol, weight] : c.weights)
            EXPECT_EQ(builder->leafWeight(symbol), weight) << c.name << ", symbol " << symbol;
    }
}

TEST(HuffmanCodeBuilder, ZerosOnlyGiveOneBitCodes)
{
    // With the zero-run escape: escape "0", symbol 0 "1". Without it (never
    // so through the coder) the lone leaf still takes one bit, "0".
    const struct {
        bool zeroRun = false;
        HuffmanCode zero{};
    } cases[] = {{true, {1, 1}}, {false, {0, 1}}};
    CoderFixture f;
    auto builder = std::make_unique<HuffmanCodeBuilder>(&f.config);
    const uint32_t counts[] = {15};
    for (const auto& c : cases) {
        EntropyCodeTable table;
        builder->buildHuffmanCode(counts, 1, 0, MagnitudeGroups::forBitRate(320), c.zeroRun, table);
        // The bias shifts the negative symbols to valid indices, so symbol 0 sits at kSymbolBias
        // itself.
        const HuffmanCode& zero = table[EntropyAlphabet::kSymbolBias];
        const HuffmanCode& run = table[EntropyAlphabet::kZeroRun + EntropyAlphabet::kSymbolBias];
        EXPECT_EQ(zero.code, c.zero.code) << c.zeroRun;
        EXPECT_EQ(zero.length, c.zero.length) << c.zeroRun;
        EXPECT_EQ(run.length, c.zeroRun ? 1u : 0u);
        EXPECT_EQ(run.code, 0u);
    }
}

// The code a plain priority list of (weight, sequence) builds from the same
// leaves, pushed in the builder's order: escapes, zero run, then 0, 1, -1, 2, -2...
void referenceCode(const HuffmanCodeBuilder& builder, EntropyCodeTable& table)
{
    std::vector<HuffmanNode> pool;
    // The list and the tree hold pointers into the pool, so it must never reallocate. A tree of n
    // leaves has 2n - 1 nodes, and the reserve covers that for a full list.
    pool.reserve(2 * SortedList::kCapacity);
    SortedList list;
    uint32_t sequence = 0;
    const auto push = [&](int32_t symbol) {
        pool.push_back({});
        pool.back().symbol = symbol;
        // The sequence number decides between equal weights. Merged nodes are numbered after all
        // leaves, so a leaf leaves the list before a merged node of the same weight.
        list.push({builder.leafWeight(symbol), &pool.back(), sequence++});
    };
    for (int32_t symbol : {EntropyAlphabet::kPositiveEscape, EntropyAlphabet::kNegativeEscape,
                           EntropyAlphabet::kZeroRun, 0})
        push(symbol);
    for (int32_t m = 1; m < int32_t(MagnitudeGroups::kMagnitudes); ++m) {
        push(m);
        push(-m);
    }
    while (list.size() > 1) {
        const SortedListEntry x = list.pop();
        const SortedListEntry y = list.pop();
        pool.push_back({});
        // The lighter entry, popped first, becomes the left child and so gets bit 0. Swapping the
        // two would keep the lengths but change the codes.
        pool.back().left = x.node;
        pool.back().right = y.node;
        // The unsigned sum may wrap to exactly 0; it is then raised to 1.
        list.push({std::max(x.weight + y.weight, 1u), &pool.back(), sequence++});
    }
    std::vector<std::tuple<const HuffmanNode*, uint64_t, uint32_t>> stack{{list.pop().node, 0, 0}};
    while (!stack.empty()) {
        const auto [node, code, length] = stack.back();
        stack.pop_back();
        if (node->left == nullptr) {
            // A tree of a single leaf is reached at depth 0, and its code still has to take one
            // bit.
            table[node->symbol + EntropyAlphabet::kSymbolBias] = {code, std::max(length, 1u)};
            continue;
        }
        stack.push_back({node->right, code * 2 + 1, length + 1});
        stack.push_back({node->left, code * 2, length + 1});
    }
}

// The builder merges from two sorted queues; it must give exactly the
// priority list's code, also when weight sums wrap around 32 bits.
TEST(HuffmanCodeBuilder, GivesThePriorityListsCode)
{
    CoderFixture f;
    auto builder = std::make_unique<HuffmanCodeBuilder>(&f.config);
    const MagnitudeGroups groups = MagnitudeGroups::forBitRate(960);
    std::mt19937 random(5);
    // 15 is the most a 4-bit header count can hold; the larger limits go beyond that to stress the
    // sums.
    for (const uint32_t largest : {15u, 4000u, 4000000u}) {
        // Counts start at 1 because referenceCode pushes a leaf for every symbol, while a symbol
        // whose count is 0 may get no code from the builder.
        std::uniform_int_distribution<uint32_t> count(1, largest);
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<uint32_t> counts(groups.count);
            for (uint32_t& c : counts) c = count(random);
            const uint32_t escapes = count(random);
            EntropyCodeTable built{}, expected{};
            builder->buildHuffmanCode(counts.data(), groups.count, escapes, groups, true, built);
            // Runs after the build, since it takes its leaf weights from the builder's current
            // state.
            referenceCode(*builder, expected);
            for (uint32_t i = 0; i < EntropyAlphabet::kTableSize; ++i) {
                // The number printed on failure is the table index, which is the symbol plus
                // kSymbolBias.
                ASSERT_EQ(built[i].code, expected[i].code) << "largest " << largest << " symbol " << i;
                ASSERT_EQ(built[i].length, expected[i].length) << "largest " << largest << " symbol " << i;
            }
        }
    }
}

TEST(SortedList, LeavesByWeightThenBySequence)
{
    // The heap's arrangement must not show: equal weights leave in sequence
    // order, whatever order they came in.
    SortedList list;
    const SortedListEntry pushed[] = {{5, nullptr, 3}, {5, nullptr, 1}, {2, nullptr, 7}, {5, nullptr, 2}, {9, nullptr, 0}};
    for (const SortedListEntry& e : pushed) list.push(e);
    // Weight 2 leaves first (sequence 7), then the three entries of weight 5 as 1, 2, 3. Weight 9
    // comes last although its sequence number is the smallest.
    const uint32_t expected[] = {7, 1, 2, 3, 0};
    for (uint32_t sequence : expected) EXPECT_EQ(list.pop().sequence, sequence);
    EXPECT_EQ(list.size(), 0u);
}

} // namespace
