#include "codec/entropy/huffman_code_builder.h"

#include "config/instance_config.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Ranks a after b: the heap's top is the smallest (weight, sequence).
bool ranksAfter(const SortedListEntry& a, const SortedListEntry& b)
{
    return a.weight != b.weight ? a.weight > b.weight : a.sequence > b.sequence;
}

bool ranksBefore(const SortedListEntry& a, const SortedListEntry& b) { return ranksAfter(b, a); }

uint32_t atLeastOne(int64_t x) { return x < 1 ? 1u : uint32_t(x); }

} // namespace

void SortedList::push(const SortedListEntry& entry)
{
    entries_.push_back(entry);
    std::push_heap(entries_.begin(), entries_.end(), ranksAfter);
}

SortedListEntry SortedList::pop()
{
    std::pop_heap(entries_.begin(), entries_.end(), ranksAfter);
    const SortedListEntry top = entries_.back();
    entries_.pop_back();
    return top;
}

HuffmanNode* HuffmanCodeBuilder::takeNode()
{
    HuffmanNode* node = &nodePool_[nodeCount_++];
    *node = HuffmanNode{};
    return node;
}

// Pushes one leaf when the list has room for `needed` entries counted from
// here; once a check fails, every later leaf is skipped too.
bool HuffmanCodeBuilder::pushLeaf(int32_t symbol, uint32_t weight, uint32_t needed)
{
    if (overflow_ || leafCount_ + needed >= SortedList::kCapacity) {
        overflow_ = true;
        return false;
    }
    HuffmanNode* leaf = takeNode();
    leaf->symbol = symbol;
    leafWeights_[symbol + EntropyAlphabet::kSymbolBias] = weight;
    leaves_[leafCount_++] = {weight, leaf, sequence_++};
    return true;
}

// The weight of every magnitude is interpolated between the levels of its
// group's neighbours, so that a receiver derives the same weights from the
// same header. Integer arithmetic exactly as both sides do it.
void HuffmanCodeBuilder::pushGroupLeaves(const uint32_t* groupCounts, uint32_t groupCount,
                                         const MagnitudeGroups& groups)
{
    uint32_t previousLevel = 0;
    for (uint32_t g = 0; g < groupCount && g < groups.count; ++g) {
        const uint32_t c = groupCounts[g];
        if (c == 0) {
            previousLevel = 0;
            continue;
        }
        const uint32_t w = groups.width[g];
        const uint32_t a = c * 1024 - 512;
        const uint32_t level = a / w;
        uint32_t nextLevel = 0;
        if (g + 1 < groupCount && g < 253 && g + 1 < groups.count && groupCounts[g + 1] != 0)
            nextLevel = (groupCounts[g + 1] * 1024 - 512) / groups.width[g + 1];

        const int64_t d = level, p = previousLevel, n = nextLevel;
        const int64_t h = std::min(std::llabs(d - n), std::llabs(p - d)) / 2;
        const int64_t s = p > d ? std::min(p, d + h) : std::max(p, d - h);
        const int64_t z = n < d ? std::max(n, d - h) : std::min(n, d + h);
        const int64_t half = w / 2;
        const int64_t slopeUp = (s - d) / std::max<int64_t>(half, 1);
        const int64_t slopeDown = (d - z) / std::max<int64_t>(int64_t(w) - half, 1);

        for (uint32_t j = 0; j < groups.usedWidth(g); ++j) {
            const int32_t m = int32_t(groups.first[g] + j);
            int64_t x;
            if (w == 1) x = a;
            else if (int64_t(j) < half) x = s - std::min(slopeUp * int64_t(j), s);
            else x = d - std::min(slopeDown * int64_t(j), d);
            if (m == 0) {
                pushLeaf(0, atLeastOne(2 * (int64_t(c) * 1024 - 512)), 1);
            } else if (pushLeaf(m, atLeastOne(x), 2)) {
                pushLeaf(-m, atLeastOne(x), 1);
            }
        }
        previousLevel = level;
    }
}

void HuffmanCodeBuilder::buildHuffmanCode(const uint32_t* groupCounts, uint32_t groupCount, uint32_t escapeCount,
                                          const MagnitudeGroups& groups, bool zeroRun, EntropyCodeTable& table)
{
    list_.clear();
    leafCount_ = 0;
    nodeCount_ = 0;
    sequence_ = 0;
    overflow_ = false;
    std::fill(std::begin(leafWeights_), std::end(leafWeights_), 0u);

    if (escapeCount != 0) {
        const uint32_t weight = atLeastOne(int64_t(escapeCount) * 1024 - 512);
        if (pushLeaf(EntropyAlphabet::kPositiveEscape, weight, 2))
            pushLeaf(EntropyAlphabet::kNegativeEscape, weight, 1);
    }
    if (zeroRun) pushLeaf(EntropyAlphabet::kZeroRun, 1, 0);
    pushGroupLeaves(groupCounts, groupCount, groups);

    if (overflow_) {
        logLimited(overflowReports_, config_->getLogger(), TarvoLogger::LogLevel::Error, "SortedList exceeded capacity");
        return;
    }
    HuffmanNode* root = mergeQueued();
    std::fill(std::begin(table), std::end(table), HuffmanCode{});
    if (root != nullptr) assignCodes(root, table);
}

// The parent of the two entries that left the list, as the list takes it back.
SortedListEntry HuffmanCodeBuilder::merge(const SortedListEntry& x, const SortedListEntry& y)
{
    HuffmanNode* node = takeNode();
    node->left = x.node;
    node->right = y.node;
    return {std::max(x.weight + y.weight, 1u), node, sequence_++};
}

// The tree is the one the priority list of (weight, sequence) builds, taken
// from two queues: the leaves sorted once, and the merged nodes, which are
// made with non-decreasing weights and rising sequence numbers and so are
// already in the list's order. The smaller of the two heads is what the list
// would give next. Only a weight sum that wraps around 32 bits can break the
// second queue's order; from there on the priority list itself merges.
HuffmanNode* HuffmanCodeBuilder::mergeQueued()
{
    // (weight, place) as one key: places rise with the sequence numbers, so
    // sorting the keys sorts the leaves without moving them.
    for (uint32_t i = 0; i < leafCount_; ++i) leafOrder_[i] = uint64_t(leaves_[i].weight) << 32 | i;
    std::sort(leafOrder_, leafOrder_ + leafCount_);
    const auto leaf = [&](uint32_t rank) -> const SortedListEntry& { return leaves_[uint32_t(leafOrder_[rank])]; };
    uint32_t nextLeaf = 0, head = 0, tail = 0;
    const auto take = [&]() -> const SortedListEntry& {
        if (head == tail || (nextLeaf < leafCount_ && ranksBefore(leaf(nextLeaf), merged_[head])))
            return leaf(nextLeaf++);
        return merged_[head++];
    };
    while ((leafCount_ - nextLeaf) + (tail - head) > 1) {
        const SortedListEntry& x = take();
        const SortedListEntry& y = take();
        const SortedListEntry made = merge(x, y);
        if (head < tail && made.weight < merged_[tail - 1].weight) {
            for (uint32_t i = nextLeaf; i < leafCount_; ++i) list_.push(leaf(i));
            for (uint32_t i = head; i < tail; ++i) list_.push(merged_[i]);
            list_.push(made);
            return mergeListed();
        }
        merged_[tail++] = made;
    }
    if (nextLeaf < leafCount_) return leaf(nextLeaf).node;
    return head < tail ? merged_[head].node : nullptr;
}

HuffmanNode* HuffmanCodeBuilder::mergeListed()
{
    while (list_.size() > 1) {
        const SortedListEntry x = list_.pop();
        const SortedListEntry y = list_.pop();
        list_.push(merge(x, y));
    }
    return list_.pop().node;
}

// Depth-first, left branch 0, right branch 1; an explicit stack, since a
// skewed tree can be deep.
void HuffmanCodeBuilder::assignCodes(HuffmanNode* root, EntropyCodeTable& table)
{
    struct Pending {
        HuffmanNode* node;
        uint64_t code;
        uint32_t length;
    };
    Pending stack[kPoolSize];
    uint32_t top = 0;
    stack[top++] = {root, 0, 0};
    while (top > 0) {
        const Pending p = stack[--top];
        if (p.node->left != nullptr) {
            stack[top++] = {p.node->right, p.code * 2 + 1, p.length + 1};
            stack[top++] = {p.node->left, p.code * 2, p.length + 1};
            continue;
        }
        const uint32_t length = p.length == 0 ? 1 : p.length; // a lone leaf still takes one bit
        p.node->code = p.code;
        p.node->length = length;
        p.node->coded = true;
        table[p.node->symbol + EntropyAlphabet::kSymbolBias] = {p.code, length};
    }
}
