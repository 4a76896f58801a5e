#include "tools/rds_decoder/block_count.h"

#include "tools/rds_decoder/rds_block_sync.h"

#include <algorithm>

namespace {

constexpr uint64_t kBlockBits = 26;

} // namespace

BlockCount countBlocksFrom(const RdsBlockSync& sync, uint64_t firstBit)
{
    const auto& starts = sync.validBlockStarts();
    const auto first = std::lower_bound(starts.begin(), starts.end(), firstBit);
    BlockCount count;
    count.valid = static_cast<uint64_t>(starts.end() - first);
    // Valid blocks never overlap, so no more of them fit after the first
    // one's place than there are places.
    const uint64_t gridStart = first == starts.end() ? firstBit : firstBit + (*first - firstBit) % kBlockBits;
    const uint64_t bits = sync.bitCount();
    if (bits >= gridStart + kBlockBits) count.expected = (bits - gridStart) / kBlockBits;
    return count;
}
