#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace test_receiver {

using Block = std::vector<uint8_t>;

// One redundancy group as received: the padded data blocks and the recovery
// blocks that arrived (all of the same size, a multiple of 8).
struct GroupBlocks {
    int k = 0;
    int m = 0;
    std::vector<std::optional<Block>> data;     // k entries
    std::vector<std::optional<Block>> recovery; // m entries
};

// Solves for the missing data blocks by Gaussian elimination over GF(2) on the
// sub-block equations of the received recovery blocks. Fills them in and
// returns true, or returns false (changing nothing) when the received blocks
// do not determine them.
bool rebuildMissingBlocks(GroupBlocks& group, std::size_t blockSize);

} // namespace test_receiver
