#pragma once

#include "tools/test_decoder/bit_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace test_decoder {

// A code tree as both coders build it: inner nodes have a left child (bit 0)
// and a right child (bit 1); leaves carry a symbol.
class HuffmanTree {
public:
    int addLeaf(int32_t symbol, uint32_t weight);
    int addInner(int left, int right, uint32_t weight);
    void setRoot(int node) { root_ = node; }
    void clear();

    // Reads one symbol; nothing at the end of the bytes. A tree of one leaf
    // reads the single bit of its one-bit code.
    std::optional<int32_t> decode(BitReader& bits) const;

    // Code of a symbol as (bits, length), most significant bit first, and the
    // weight its leaf was built with; for tests.
    std::optional<std::pair<uint64_t, int>> codeOf(int32_t symbol) const;
    std::optional<uint32_t> leafWeight(int32_t symbol) const;

private:
    struct Node {
        int left = -1;
        int right = -1;
        int32_t symbol = 0;
        uint32_t weight = 0;
    };
    bool findPath(int node, int32_t symbol, uint64_t code, int length, std::pair<uint64_t, int>& out) const;

    std::vector<Node> nodes_;
    int root_ = -1;
};

} // namespace test_decoder
