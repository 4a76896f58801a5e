/*
 * Recovers lost data blocks by solving XOR equations. Blocks are cut into eight sub-blocks, and
 * each received recovery block yields eight equations, in which known data is folded into the
 * right-hand side and lost sub-blocks stay as unknown bits. rebuildMissingBlocks then reduces the
 * system until one equation is left per unknown, and writes to the group only after that has
 * succeeded.
 */
#include "tools/test_receiver/group_decoder.h"

#include "tools/test_receiver/generator_matrix.h"

#include <algorithm>
#include <utility>

namespace test_receiver {

namespace {

struct Equation {
    std::vector<uint64_t> unknowns; // bit u set: unknown sub-block u takes part
    Block value;                    // right-hand side, one sub-block

    bool has(std::size_t u) const { return (unknowns[u / 64] >> (u % 64)) & 1u; }
    void set(std::size_t u) { unknowns[u / 64] |= uint64_t{1} << (u % 64); }
    // Addition in GF(2) is XOR on both sides, so an unknown that both equations contain
    // disappears.
    void add(const Equation& other)
    {
        for (std::size_t w = 0; w < unknowns.size(); ++w) unknowns[w] ^= other.unknowns[w];
        for (std::size_t i = 0; i < value.size(); ++i) value[i] ^= other.value[i];
    }
};

void addSubBlock(Block& into, const Block& block, int subBlock, std::size_t subBytes)
{
    for (std::size_t i = 0; i < subBytes; ++i) into[i] ^= block[subBlock * subBytes + i];
}

// Unknown li * 8 + i is sub-block i of the li-th lost data block.
std::vector<Equation> equations(const GroupBlocks& g, const std::vector<int>& lost, std::size_t subBytes)
{
    const std::size_t unknowns = lost.size() * 8;
    std::vector<int> lostIndex(g.k, -1);
    // Maps a block number to its place among the lost ones. With blocks 1 and 4 lost, sub-block 3
    // of block 4 is unknown 1 * 8 + 3 = 11.
    for (std::size_t li = 0; li < lost.size(); ++li) lostIndex[lost[li]] = static_cast<int>(li);
    std::vector<Equation> out;
    for (int j = 0; j < g.m; ++j) {
        if (!g.recovery[j]) continue;
        for (int b = 0; b < 8; ++b) {
            // One bit per unknown, rounded up to whole words: two lost blocks give 16 unknowns and
            // one word, nine give 72 and two words. The value starts at zero, ready to be XORed
            // into.
            Equation eq{std::vector<uint64_t>((unknowns + 63) / 64), Block(subBytes)};
            addSubBlock(eq.value, *g.recovery[j], b, subBytes);
            for (int c = 0; c < g.k; ++c) {
                const uint8_t row = bitMatrixRows(generatorElement(g.k, g.m, j, c))[b];
                for (int i = 0; i < 8; ++i) {
                    if (!(row & (1u << i))) continue;
                    if (g.data[c])
                        addSubBlock(eq.value, *g.data[c], i, subBytes);
                    else
                        eq.set(static_cast<std::size_t>(lostIndex[c]) * 8 + i);
                }
            }
            out.push_back(std::move(eq));
        }
    }
    return out;
}

} // namespace

bool rebuildMissingBlocks(GroupBlocks& g, std::size_t blockSize)
{
    std::vector<int> lost;
    for (int c = 0; c < g.k; ++c)
        if (!g.data[c]) lost.push_back(c);
    if (lost.empty()) return true;
    // Only a group of one code and one block size can be solved; the reassembler
    // refuses anything else, and this keeps every read inside the blocks.
    if (g.k + g.m > 256 || g.data.size() != static_cast<std::size_t>(g.k) ||
        g.recovery.size() != static_cast<std::size_t>(g.m) || blockSize % 8 != 0)
        return false;
    for (const auto& block : g.data)
        if (block && block->size() != blockSize) return false;
    for (const auto& block : g.recovery)
        if (block && block->size() != blockSize) return false;
    const std::size_t subBytes = blockSize / 8;
    const std::size_t unknowns = lost.size() * 8;
    std::vector<Equation> eqs = equations(g, lost, subBytes);
    // A recovery block gives 8 equations and a lost block 8 unknowns, so at least as many recovery
    // blocks as lost ones are needed.
    if (eqs.size() < unknowns) return false;

    for (std::size_t u = 0; u < unknowns; ++u) {
        std::size_t pivot = u;
        while (pivot < eqs.size() && !eqs[pivot].has(u)) ++pivot;
        // No remaining equation contains u, so it cannot be determined; g is still unchanged.
        if (pivot == eqs.size()) return false;
        std::swap(eqs[u], eqs[pivot]);
        // Clears u from the equations above as well as below, so no back substitution is needed:
        // at the end equation u holds unknown u alone and its value is that sub-block.
        for (std::size_t r = 0; r < eqs.size(); ++r)
            if (r != u && eqs[r].has(u)) eqs[r].add(eqs[u]);
    }
    for (std::size_t li = 0; li < lost.size(); ++li) {
        Block block(blockSize);
        for (int i = 0; i < 8; ++i) std::copy(eqs[li * 8 + i].value.begin(), eqs[li * 8 + i].value.end(), block.begin() + i * subBytes);
        g.data[lost[li]] = std::move(block);
    }
    return true;
}

} // namespace test_receiver
