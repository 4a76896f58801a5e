#pragma once

#include "tools/test_decoder/huffman_tree.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace test_decoder {

// Decodes the coded arrays of stream formats 1 to 3: the header of scaled group
// counts, the Huffman code rebuilt from it exactly as the encoder builds it,
// values, Fibonacci zero runs and escapes with raw bits.
class EntropyDecoder {
public:
    // Decodes out.size() values from the start of bytes; returns the bytes the
    // array takes (it ends on a byte boundary), or nothing with the reason.
    std::optional<std::size_t> decode(std::span<const uint8_t> bytes, int32_t bitRateKbps, int format, int escapeBits,
                                      std::span<int32_t> out, std::string& error);

    // Builds the code of a header: groupCounts[0..groupCount-1] and the scaled
    // escape count. Exposed so tests can check the code of a quoted header.
    void buildCode(const std::array<uint32_t, 256>& groupCounts, int groupCount, uint32_t escapeCount,
                   int32_t bitRateKbps);
    const HuffmanTree& tree() const { return tree_; }

private:
    HuffmanTree tree_;
};

} // namespace test_decoder
