/*
 * Stores a binary code tree as nodes in one vector that refer to each other by index, and walks it
 * from bits to symbol or from symbol to code. Children have to be added before their parent,
 * because the parent needs their indices, and the root is set last. While no root is set, decode
 * and codeOf return nothing.
 */
#include "tools/test_decoder/huffman_tree.h"

namespace test_decoder {

int HuffmanTree::addLeaf(int32_t symbol, uint32_t weight)
{
    // A left index of -1 is what marks a leaf in the walks below.
    nodes_.push_back({-1, -1, symbol, weight});
    return static_cast<int>(nodes_.size()) - 1;
}

int HuffmanTree::addInner(int left, int right, uint32_t weight)
{
    nodes_.push_back({left, right, 0, weight});
    return static_cast<int>(nodes_.size()) - 1;
}

void HuffmanTree::clear()
{
    nodes_.clear();
    root_ = -1;
}

std::optional<int32_t> HuffmanTree::decode(BitReader& bits) const
{
    if (root_ < 0) return {};
    int node = root_;
    uint32_t bit = 0;
    // The loop below would take no bits for a root that is itself a leaf. The bit is consumed, but
    // its value is not checked.
    if (nodes_[node].left < 0) {
        if (!bits.readBit(bit)) return {};
        return nodes_[node].symbol;
    }
    while (nodes_[node].left >= 0) {
        if (!bits.readBit(bit)) return {};
        node = bit ? nodes_[node].right : nodes_[node].left;
    }
    return nodes_[node].symbol;
}

std::optional<std::pair<uint64_t, int>> HuffmanTree::codeOf(int32_t symbol) const
{
    if (root_ < 0) return {};
    std::pair<uint64_t, int> out;
    if (nodes_[root_].left < 0) return nodes_[root_].symbol == symbol ? std::optional(std::pair<uint64_t, int>{0, 1}) : std::nullopt;
    if (findPath(root_, symbol, 0, 0, out)) return out;
    return {};
}

bool HuffmanTree::findPath(int node, int32_t symbol, uint64_t code, int length, std::pair<uint64_t, int>& out) const
{
    const Node& n = nodes_[node];
    if (n.left < 0) {
        if (n.symbol != symbol) return false;
        out = {code, length};
        return true;
    }
    // Going left appends a 0 and going right a 1: right, left, right gives code 5 with length 3.
    return findPath(n.left, symbol, code * 2, length + 1, out) || findPath(n.right, symbol, code * 2 + 1, length + 1, out);
}

std::optional<uint32_t> HuffmanTree::leafWeight(int32_t symbol) const
{
    for (const Node& node : nodes_)
        if (node.left < 0 && node.symbol == symbol) return node.weight;
    return {};
}

} // namespace test_decoder
