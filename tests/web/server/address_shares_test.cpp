#include "web/server/address_shares.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// An address is under its share when it holds less than the bound over the
// addresses holding some (itself counted, even holding none), rounded down;
// the address holding the most gives way only when that evens the shares
// out, never when the two would only trade places.
TEST(AddressShares, UnderTheShareAndWhoGivesWay)
{
    struct Case {
        std::vector<std::pair<uint32_t, int64_t>> held;
        uint32_t asking;
        bool under;
        std::optional<uint32_t> givesWay;
    };
    const Case cases[] = {
        {{}, 1, true, std::nullopt},
        // 13 among four: shares of 3; one holding 3 is not under it.
        {{{1, 4}, {2, 3}, {3, 3}, {4, 3}}, 2, false, std::nullopt},
        // A newcomer counts itself: 13 among four again.
        {{{1, 6}, {2, 5}, {3, 2}}, 9, true, 1},
        {{{1, 6}, {2, 5}, {3, 2}}, 3, true, 1},
        {{{1, 6}, {2, 5}, {3, 2}}, 2, false, std::nullopt},
        // Ties go to the lowest address; one more than the asker is no gap.
        {{{7, 5}, {5, 5}, {6, 1}}, 9, true, 5},
        {{{1, 3}, {2, 2}}, 2, true, std::nullopt},
    };
    for (const Case& c : cases) {
        AddressShares shares;
        for (const auto& [address, amount] : c.held) shares.add(address, amount);
        EXPECT_EQ(shares.underShare(c.asking, 13), c.under) << c.asking;
        EXPECT_EQ(shares.mostAbove(c.asking, 2), c.givesWay) << c.asking;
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
        EXPECT_EQ(shares.most(), 2u);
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
