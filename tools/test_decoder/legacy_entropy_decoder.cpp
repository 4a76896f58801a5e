/*
 * Decodes the arrays of the legacy coder: a histogram of up to 16 counts gives the weights of a
 * Huffman code over the values -t to t plus two escape symbols, and the values are then read with
 * that code. Quadrature arrays also carry a run length after a zero. The code depends on the order
 * in which leaves are inserted as well as on their weights, so both must match the encoder's.
 */
#include "tools/test_decoder/legacy_entropy_decoder.h"

#include <algorithm>
#include <vector>

namespace test_decoder {

namespace {

// Ascending by weight; an entry goes behind every entry of equal weight, so at
// equal weight what came first leaves first.
class SortedLeaves {
public:
    explicit SortedLeaves(HuffmanTree& tree) : tree_(tree) {}
    void leaf(int32_t symbol, uint32_t weight) { insert(tree_.addLeaf(symbol, weight), weight); }
    void merge()
    {
        // The two lightest entries are merged until one is left, the first becoming the 0 branch.
        // The sum goes behind entries of equal weight, so older nodes are merged before it.
        while (entries_.size() > 1) {
            const Entry a = entries_[0];
            const Entry b = entries_[1];
            entries_.erase(entries_.begin(), entries_.begin() + 2);
            insert(tree_.addInner(a.node, b.node, a.weight + b.weight), a.weight + b.weight);
        }
        tree_.setRoot(entries_.front().node);
    }

private:
    struct Entry {
        uint32_t weight;
        int node;
    };
    void insert(int node, uint32_t weight)
    {
        // upper_bound finds the first heavier entry, which is what puts equal weights in order of
        // arrival; lower_bound would reverse them.
        const auto at = std::upper_bound(entries_.begin(), entries_.end(), weight,
                                         [](uint32_t w, const Entry& e) { return w < e.weight; });
        entries_.insert(at, {weight, node});
    }

    HuffmanTree& tree_;
    std::vector<Entry> entries_;
};

} // namespace

bool LegacyEntropyDecoder::buildCode(const std::array<uint32_t, 16>& counts, int length, int t)
{
    tree_.clear();
    // The histogram may describe magnitudes up to t at most. With t = 1 a length of 3 would
    // include 2, which is already the escape symbol.
    if (length - 1 > t) return false;
    SortedLeaves leaves(tree_);
    // Magnitudes the histogram does not reach still get leaves of weight 1 so that they can be
    // coded. They go in first, ahead of the escapes and the counted values, which settles ties
    // between equal weights.
    for (int s = length; s <= t; ++s) {
        leaves.leaf(s, 1);
        leaves.leaf(-s, 1);
    }
    leaves.leaf(t + 1, 1);
    leaves.leaf(-(t + 1), 1);
    // Zero has a single leaf, so its count weighs 2000 where each sign of another magnitude gets
    // 1000. A count of 0 still gives weight 1.
    leaves.leaf(0, std::max<uint32_t>(1, 2000 * counts[0]));
    for (int s = 1; s < length; ++s) {
        const uint32_t w = std::max<uint32_t>(1, 1000 * counts[s]);
        leaves.leaf(s, w);
        leaves.leaf(-s, w);
    }
    leaves.merge();
    return true;
}

std::optional<std::size_t> LegacyEntropyDecoder::decode(std::span<const uint8_t> bytes, int t, int escapeBits,
                                                        bool quadrature, std::span<int32_t> out, std::string& error)
{
    // A width of at most 31 bits keeps an escaped magnitude within int32_t, so it can be negated.
    if (t < 1 || t > kLargestTurnoverPoint || escapeBits < 0 || escapeBits > 31) {
        error = "turnover point or escape width outside what the legacy coder holds";
        return {};
    }
    BitReader bits(bytes);
    uint32_t lengthField = 0;
    std::array<uint32_t, 16> counts{};
    bool ok = bits.read(4, lengthField);
    // The field holds the length less one, so 0 still means one count and 15 fills the array.
    for (uint32_t b = 0; ok && b <= lengthField; ++b) ok = bits.read(4, counts[b]);
    if (!ok) {
        error = "legacy histogram cut short";
        return {};
    }
    if (!buildCode(counts, static_cast<int>(lengthField) + 1, t)) {
        error = "legacy histogram beyond the turnover point";
        return {};
    }
    std::size_t i = 0;
    while (i < out.size()) {
        const std::optional<int32_t> symbol = tree_.decode(bits);
        if (!symbol) {
            error = "legacy coded array cut short";
            return {};
        }
        int32_t value = *symbol;
        if (value == t + 1 || value == -(t + 1)) {
            uint32_t magnitude = 0;
            if (!bits.read(escapeBits, magnitude)) {
                error = "legacy escape cut short";
                return {};
            }
            value = value > 0 ? static_cast<int32_t>(magnitude) : -static_cast<int32_t>(magnitude);
        }
        out[i++] = value;
        // The test looks at the value, so an escape that carries 0 is followed by a run as well.
        // No run is read after a zero that fills the last place.
        if (!quadrature || value != 0 || i == out.size()) continue;
        int k = 0;
        uint32_t bit = 1;
        while (k < 16 && bits.readBit(bit) && bit) ++k;
        // The run counts zeros beyond the one just stored: prefixes of 0, 1, 2 and 3 ones give 0,
        // 1, 2 and 4 more.
        const std::size_t skipped = k == 0 ? 0 : std::size_t{1} << (k - 1);
        // A bit still at 1 means the prefix had no closing zero within 16 bits. The room is
        // checked before the fill writes to out.
        if (bit || skipped > out.size() - i) {
            error = "legacy zero run beyond the end of the coded array";
            return {};
        }
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), skipped, 0);
        i += skipped;
    }
    return bits.bytesUsed();
}

} // namespace test_decoder
