#pragma once

#include "tools/test_decoder/huffman_tree.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace test_decoder {

// Decodes the coded arrays of stream format 0: a histogram header of the
// magnitudes 0 to 15, the code over -T..T and two escapes rebuilt from it as
// the encoder builds it, and, for the quadrature, the zero-run prefixes.
class LegacyEntropyDecoder {
public:
    // The largest turnover point whose code fits the encoder's node pool.
    static constexpr int kLargestTurnoverPoint = 179;

    std::optional<std::size_t> decode(std::span<const uint8_t> bytes, int turnoverPoint, int escapeBits,
                                      bool quadrature, std::span<int32_t> out, std::string& error);

    // Builds the code from the scaled counts of the magnitudes 0..histogramLength-1;
    // false when the histogram names a magnitude above T.
    bool buildCode(const std::array<uint32_t, 16>& counts, int histogramLength, int turnoverPoint);
    const HuffmanTree& tree() const { return tree_; }

private:
    HuffmanTree tree_;
};

} // namespace test_decoder
