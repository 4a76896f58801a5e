#pragma once

#include "codec/entropy/huffman_code.h"
#include "codec/entropy/magnitude_groups.h"
#include "logging/repeat_limiter.h"

#include <boost/container/static_vector.hpp>

#include <cstdint>

class TarvocomInstanceConfig;

// The priority list of a code build: a heap over a fixed-capacity vector whose
// top is the entry of smallest weight and, among equal weights, the smallest
// sequence number. Sequence numbers are unique within a build, so the order in
// which entries leave it depends only on (weight, sequence).
class SortedList {
public:
    static constexpr uint32_t kCapacity = 1025;

    void push(const SortedListEntry& entry);
    SortedListEntry pop();
    void clear() { entries_.clear(); }
    uint32_t size() const { return uint32_t(entries_.size()); }

private:
    boost::container::static_vector<SortedListEntry, kCapacity> entries_;
};

// The alphabet of the stream format 1 to 3 coder: values -254 to 254, the two
// escapes and the zero-run escape. Table entry of symbol v is v + kSymbolBias.
struct EntropyAlphabet {
    static constexpr int32_t kPositiveEscape = 255;
    static constexpr int32_t kNegativeEscape = -255;
    static constexpr int32_t kZeroRun = 256;
    static constexpr int32_t kSymbolBias = 255;
    static constexpr uint32_t kTableSize = 513;
};

using EntropyCodeTable = HuffmanCode[EntropyAlphabet::kTableSize];

// Builds the code of one coded array from what its header carries: the scaled
// counts of the groups 0 to G - 1 and the scaled escape count, with the group
// layout of the bit rate. A receiver that reads the header rebuilds exactly
// the same code. Allocates nothing: pool, list and table are fixed members.
class HuffmanCodeBuilder {
public:
    static constexpr uint32_t kPoolSize = 1025;

    explicit HuffmanCodeBuilder(TarvocomInstanceConfig* config) : config_(config) {}

    // Fills table; leaves it as it was (and logs) when the list has no room.
    void buildHuffmanCode(const uint32_t* groupCounts, uint32_t groupCount, uint32_t escapeCount,
                          const MagnitudeGroups& groups, bool zeroRun, EntropyCodeTable& table);

    // The leaf weights pushed by the last build, by symbol (tests and tools).
    uint32_t leafWeight(int32_t symbol) const { return leafWeights_[symbol + EntropyAlphabet::kSymbolBias]; }

private:
    bool pushLeaf(int32_t symbol, uint32_t weight, uint32_t needed);
    void pushGroupLeaves(const uint32_t* groupCounts, uint32_t groupCount, const MagnitudeGroups& groups);
    HuffmanNode* takeNode();
    SortedListEntry merge(const SortedListEntry& x, const SortedListEntry& y);
    HuffmanNode* mergeQueued();
    HuffmanNode* mergeListed();
    void assignCodes(HuffmanNode* root, EntropyCodeTable& table);

    TarvocomInstanceConfig* config_;
    RepeatLimiter overflowReports_{RepeatLimiter::kMinuteNs}; // once per block while it lasts
    // The leaves in the order they were pushed, their sorted order, and the
    // merged nodes in the order they were made; the priority list takes over
    // only where a merged weight wraps around.
    SortedListEntry leaves_[SortedList::kCapacity];
    uint64_t leafOrder_[SortedList::kCapacity] = {};
    uint32_t leafCount_ = 0;
    SortedListEntry merged_[SortedList::kCapacity];
    SortedList list_;
    HuffmanNode nodePool_[kPoolSize];
    uint32_t nodeCount_ = 0;
    uint32_t sequence_ = 0;
    bool overflow_ = false;
    uint32_t leafWeights_[EntropyAlphabet::kTableSize] = {};
};
