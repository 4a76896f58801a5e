/*
 * Turns one coded array back into integers. The header's group counts become leaf weights, the
 * leaves are merged into a Huffman tree, and the symbols read through that tree are either plain
 * values, zero runs or escapes followed by raw bits. The tree has to match the encoder's node for
 * node, so the integer roundings, the order in which leaves are added and the tie rule are all
 * part of the format. Damaged input ends decoding with a reason in error, and out may then be
 * partly filled.
 */
#include "tools/test_decoder/entropy_decoder.h"

#include "tools/test_decoder/magnitude_groups.h"

#include <algorithm>
#include <cstdlib>
#include <queue>
#include <vector>

namespace test_decoder {

namespace {

constexpr int32_t kPositiveEscape = 255;
constexpr int32_t kNegativeEscape = -255;
constexpr int32_t kZeroRun = 256;
constexpr int kLastMagnitude = 254;
constexpr int kLongestRunPrefix = 24; // F(24) is far beyond any block

struct Entry {
    uint32_t weight;
    int node;
    uint32_t sequence;
};

// The heap's top is the lightest entry, the earliest among equal weights.
struct LaterFirst {
    bool operator()(const Entry& a, const Entry& b) const
    {
        // priority_queue keeps the greatest entry on top, so the comparison is reversed: an entry
        // ranks lower when it is heavier, or equally heavy but pushed later.
        return a.weight != b.weight ? a.weight > b.weight : a.sequence > b.sequence;
    }
};

class LeafList {
public:
    explicit LeafList(HuffmanTree& tree) : tree_(tree) {}
    void leaf(int32_t symbol, int64_t weight)
    {
        // A weight that interpolation has taken down to 0 is raised to 1, so the symbol still gets
        // a code.
        const auto w = static_cast<uint32_t>(std::max<int64_t>(weight, 1));
        push(tree_.addLeaf(symbol, w), w);
    }
    void merge()
    {
        while (heap_.size() > 1) {
            const Entry x = heap_.top();
            heap_.pop();
            const Entry y = heap_.top();
            heap_.pop();
            const uint32_t weight = std::max<uint32_t>(x.weight + y.weight, 1);
            // The merged node takes a fresh sequence number, so among equal weights it leaves the
            // heap after the nodes already there. The first node taken becomes the 0 branch, the
            // second the 1 branch.
            push(tree_.addInner(x.node, y.node, weight), weight);
        }
        tree_.setRoot(heap_.top().node);
    }

private:
    void push(int node, uint32_t weight) { heap_.push({weight, node, sequence_++}); }

    HuffmanTree& tree_;
    std::priority_queue<Entry, std::vector<Entry>, LaterFirst> heap_;
    uint32_t sequence_ = 0;
};

// Average weight per magnitude of a group: a count of 2 over a width of 4 gives (2048 - 512) / 4 =
// 384. The count must not be 0, or the result is negative.
int64_t level(uint32_t count, int width) { return (int64_t{count} * 1024 - 512) / width; }

// Pushes the leaves of one group with a non-zero count: weights interpolated
// between the previous group's level and the next group's, as the encoder does.
void pushGroup(LeafList& leaves, const MagnitudeGroup& group, uint32_t count, int64_t previous, int64_t next)
{
    const int64_t a0 = int64_t{count} * 1024 - 512;
    const int64_t w = group.width;
    const int64_t d = a0 / w;
    // Half the distance to the nearer neighbouring level limits how far the weights at either end
    // may move away from d.
    const int64_t h = std::min(std::llabs(d - next), std::llabs(previous - d)) / 2;
    const int64_t s = previous > d ? std::min(previous, d + h) : std::max(previous, d - h);
    const int64_t z = next < d ? std::max(next, d - h) : std::min(next, d + h);
    const int64_t half = w / 2;
    const int64_t a = (s - d) / std::max<int64_t>(half, 1);
    const int64_t b = (d - z) / std::max<int64_t>(w - half, 1);
    // Worked case for width 4, count 2 and both neighbours 0: d = 384, h = 192, s = z = 192, a =
    // -96, b = 96, and the four weights are 192, 288, 192 and 96. In the second half b is
    // multiplied by j counted from the start of the group. The min calls keep a weight from going
    // below 0.
    for (int64_t j = 0; j < w && group.first + j <= kLastMagnitude; ++j) {
        const int32_t m = static_cast<int32_t>(group.first + j);
        if (m == 0) {
            // Zero has one leaf where other magnitudes have two, one for each sign, so it takes
            // the doubled weight.
            leaves.leaf(0, 2 * a0);
            continue;
        }
        const int64_t x = w == 1 ? a0 : (j < half ? s - std::min(a * j, s) : d - std::min(b * j, d));
        leaves.leaf(m, x);
        leaves.leaf(-m, x);
    }
}

// Run length for a prefix of k one bits: 0 gives 5, 1 gives 8, 2 gives 13.
int64_t fibonacciRun(int k)
{
    int64_t before = 3, run = 5;
    for (int i = 0; i < k; ++i) {
        const int64_t next = run + before;
        before = run;
        run = next;
    }
    return run;
}

} // namespace

void EntropyDecoder::buildCode(const std::array<uint32_t, 256>& counts, int groupCount, uint32_t escapeCount,
                               int32_t bitRateKbps)
{
    tree_.clear();
    LeafList leaves(tree_);
    if (escapeCount != 0) {
        const int64_t weight = int64_t{escapeCount} * 1024 - 512;
        // Leaves of equal weight are told apart by the order they are added in: escapes, zero run,
        // then the groups upwards. Changing that order changes the codes.
        leaves.leaf(kPositiveEscape, weight);
        leaves.leaf(kNegativeEscape, weight);
    }
    // This leaf is added whatever the counts are, so merge() always finds at least one node to
    // make the root.
    leaves.leaf(kZeroRun, 1);
    const std::vector<MagnitudeGroup> groups = magnitudeGroups(bitRateKbps);
    const int walked = std::min<int>(groupCount, static_cast<int>(groups.size()));
    int64_t previous = 0;
    for (int g = 0; g < walked; ++g) {
        if (counts[g] == 0) {
            // After an empty group the next one interpolates from 0, not from the last level seen.
            previous = 0;
            continue;
        }
        // From group 253 on the following level counts as 0, whatever its count. Counts past the
        // header's last group are 0 because decode() clears the array first.
        const bool nextCounts = g < 253 && g + 1 < static_cast<int>(groups.size()) && counts[g + 1] != 0;
        const int64_t next = nextCounts ? level(counts[g + 1], groups[g + 1].width) : 0;
        pushGroup(leaves, groups[g], counts[g], previous, next);
        previous = level(counts[g], groups[g].width);
    }
    leaves.merge();
}

std::optional<std::size_t> EntropyDecoder::decode(std::span<const uint8_t> bytes, int32_t bitRateKbps, int format,
                                                  int escapeBits, std::span<int32_t> out, std::string& error)
{
    const int countBits = format < 3 ? 3 : 4;
    BitReader bits(bytes);
    uint32_t last = 0;
    std::array<uint32_t, 256> counts{};
    uint32_t escapeCount = 0;
    bool ok = bits.read(8, last);
    // The last group's index is sent, not the number of groups, so at least one count follows and
    // 255 still fits the 256 entries.
    for (uint32_t g = 0; ok && g <= last; ++g) ok = bits.read(countBits, counts[g]);
    ok = ok && bits.read(countBits, escapeCount);
    if (!ok) {
        error = "coded array header cut short";
        return {};
    }
    buildCode(counts, static_cast<int>(last) + 1, escapeCount, bitRateKbps);
    std::size_t i = 0;
    while (i < out.size()) {
        const std::optional<int32_t> symbol = tree_.decode(bits);
        if (!symbol) {
            error = "coded array cut short";
            return {};
        }
        if (*symbol == kZeroRun) {
            int k = 0;
            // The prefix is ones closed by a zero: 0 means 5 zeros, 10 means 8, 110 means 13. If
            // bit is still 1 after the loop, no closing zero was found and the run is rejected.
            uint32_t bit = 1;
            while (k <= kLongestRunPrefix && bits.readBit(bit) && bit) ++k;
            const int64_t run = fibonacciRun(k);
            // The run is compared with the room left before the fill, which would otherwise write
            // past the end of out.
            if (bit || run > static_cast<int64_t>(out.size() - i)) {
                error = "zero run beyond the end of the coded array";
                return {};
            }
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), run, 0);
            i += static_cast<std::size_t>(run);
        } else if (*symbol == kPositiveEscape || *symbol == kNegativeEscape) {
            uint32_t magnitude = 0;
            if (!bits.read(escapeBits, magnitude)) {
                error = "escape cut short";
                return {};
            }
            const int32_t value = static_cast<int32_t>(magnitude);
            out[i++] = *symbol == kPositiveEscape ? value : -value;
        } else {
            out[i++] = *symbol;
        }
    }
    return bits.bytesUsed();
}

} // namespace test_decoder
