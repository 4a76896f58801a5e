#pragma once

#include "tools/composite_generator/rds_groups.h"
#include "tools/rds_decoder/rds_block_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

inline constexpr std::size_t kRdsGroupBits = 104;

// Where a received group sits in the expected cycle, or -1.
inline int placeInCycle(const ReceivedGroup& group, const std::vector<RdsGroup>& cycle)
{
    for (std::size_t i = 0; i < cycle.size(); ++i)
        if (std::equal(cycle[i].begin(), cycle[i].end(), group.blocks.begin())) return static_cast<int>(i);
    return -1;
}

// Every group correct and each the one after the previous, one group length
// later: no group lost, none slipped.
inline void expectUnbrokenCycle(const std::vector<ReceivedGroup>& groups, const std::vector<RdsGroup>& cycle)
{
    ASSERT_FALSE(groups.empty());
    const int first = placeInCycle(groups[0], cycle);
    ASSERT_GE(first, 0);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        EXPECT_TRUE(groups[k].allValid()) << "group " << k;
        EXPECT_EQ(placeInCycle(groups[k], cycle), static_cast<int>((first + k) % cycle.size())) << "group " << k;
        if (k > 0) {
            EXPECT_EQ(groups[k].firstBit - groups[k - 1].firstBit, kRdsGroupBits) << "group " << k;
        }
    }
}
