#pragma once

#include <cstdint>

class RdsBlockSync;

// Blocks received from a bit on: the block places that lie wholly within the
// bits pushed, and how many of them held a block with a right checkword.
// The places follow the decoder's own block grid (that of its first valid
// block from that bit on), so that a flawless reception counts every place
// valid, wherever the blocks begin.
struct BlockCount {
    uint64_t valid = 0;
    uint64_t expected = 0;
    // The share of places without a valid block; 1 when there are none.
    double errorRate() const { return expected == 0 ? 1.0 : 1.0 - double(valid) / double(expected); }
};

BlockCount countBlocksFrom(const RdsBlockSync& sync, uint64_t firstBit);
