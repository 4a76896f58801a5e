#include "web/server/address_shares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

// An address is under its share when it holds less than the bound over the
// addresses holding some (itself counted, even holding none), rounded down.
TEST(AddressShares, UnderTheShare)
{
    struct Case {
        std::vector<std::pair<uint32_t, int64_t>> held;
        uint32_t asking;
        bool under;
    };
    const Case cases[] = {
        {{}, 1, true},
        // 13 among four: shares of 3; one holding 3 is not under it.
        {{{1, 4}, {2, 3}, {3, 3}, {4, 3}}, 2, false},
        // A newcomer counts itself: 13 among four again.
        {{{1, 6}, {2, 5}, {3, 2}}, 9, true},
        {{{1, 6}, {2, 5}, {3, 2}}, 3, true},
        {{{1, 6}, {2, 5}, {3, 2}}, 2, false},
    };
    for (const Case& c : cases) {
        AddressShares shares;
        for (const auto& [address, amount] : c.held) shares.add(address, amount);
        EXPECT_EQ(shares.underShare(c.asking, 13), c.under) << c.asking;
    }
}

// Whatever the holdings and however the addresses are numbered, the groups
// hold every holder once, each group's addresses hold the same, and each
// group holds less than the one before: addresses that tie are never told
// apart by their numbers.
TEST(AddressShares, TiesGoTogetherMostFirstWhateverTheNumbers)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        AddressShares shares;
        AddressShares renumbered;
        std::map<uint32_t, int64_t> held;
        const int holders = static_cast<int>(random() % 12);
        for (int i = 0; i < holders; ++i) {
            const auto address = static_cast<uint32_t>(random() % 20);
            const auto amount = static_cast<int64_t>(1 + random() % 4);
            shares.add(address, amount);
            renumbered.add(~address, amount);
            held[address] += amount;
        }
        const std::vector<std::vector<uint32_t>> ties = shares.tiesMostFirst();
        std::set<uint32_t> seen;
        int64_t before = INT64_MAX;
        std::vector<std::pair<std::size_t, int64_t>> shape;
        for (const std::vector<uint32_t>& group : ties) {
            ASSERT_FALSE(group.empty());
            EXPECT_TRUE(std::ranges::is_sorted(group));
            const int64_t amount = shares.of(group.front());
            EXPECT_LT(amount, before);
            before = amount;
            for (const uint32_t address : group) {
                EXPECT_EQ(shares.of(address), amount);
                EXPECT_TRUE(seen.insert(address).second) << address;
            }
            shape.emplace_back(group.size(), amount);
        }
        EXPECT_EQ(seen.size(), held.size());
        EXPECT_EQ(ties.empty() ? 0 : shares.of(ties.front().front()), shares.mostHeld());
        std::vector<std::pair<std::size_t, int64_t>> twin;
        for (const std::vector<uint32_t>& group : renumbered.tiesMostFirst()) twin.emplace_back(group.size(), renumbered.of(group.front()));
        EXPECT_EQ(twin, shape) << "round " << round;
    }
}

// An address whose holding comes back to nothing is no holder any more, by
// whatever takes it there: it no longer shrinks the others' shares.
TEST(AddressShares, TakingEverythingAnAddressHoldsForgetsIt)
{
    for (const int64_t taken : {10, 25}) {
        AddressShares shares;
        shares.add(1, 10);
        shares.add(2, 4);
        shares.take(1, taken);
        EXPECT_EQ(shares.total(), 4);
        EXPECT_EQ(shares.mostHeld(), 4);
        // One holder left, and the asker: the share is half the bound.
        EXPECT_TRUE(shares.underShare(3, 10)) << taken;
        EXPECT_TRUE(shares.underShare(3, 2)) << taken;
        EXPECT_FALSE(shares.underShare(3, 1)) << taken;
        EXPECT_FALSE(shares.underShare(2, 4)) << taken;
        // The address that holds nothing now is no holder: the one left has
        // the whole bound for its share.
        EXPECT_TRUE(shares.underShare(2, 9)) << taken;
    }
}
