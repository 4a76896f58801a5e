/*
 * Codes each block of values against its own histogram. writeHistogram() counts and scales the
 * magnitudes and has buildCode() turn the result into a Huffman tree and code table; only then
 * does encodeValues() write the header and the values. The tree grows from the scaled counts, the
 * same numbers the header carries, so insertion order and tie rules are part of the stream format.
 * setEscapeParameters() has to run before a block is coded.
 */
#include "codec/entropy/legacy_entropy_coder.h"

#include "config/instance_config.h"

#include <algorithm>

namespace {

// Negates in unsigned arithmetic, so the smallest int32_t gives 2147483648 instead of overflowing.
uint32_t magnitude(int32_t v) { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

} // namespace

LegacyEntropyCoder::LegacyEntropyCoder(TarvocomInstanceConfig* config)
    : config_(config), codeTable_(new HuffmanCode[kPoolSize]()), nodePool_(new HuffmanNode[kPoolSize]())
{
}

// With T = 10 the escapes are 11 and -11, and symbols map to table entries 0 to 22. A table built
// under the old T does not fit the new offset, so code() is usable again only after the next
// build.
void LegacyEntropyCoder::setEscapeParameters(int32_t turnoverPoint, int32_t escapeBits)
{
    turnoverPoint_ = turnoverPoint;
    positiveEscape_ = turnoverPoint + 1;
    negativeEscape_ = -(turnoverPoint + 1);
    symbolOffset_ = turnoverPoint + 1;
    escapeBits_ = escapeBits;
}

// Ascending weight; a new entry goes behind all entries of equal weight, so
// at equal weight what was inserted earlier leaves earlier.
bool LegacyEntropyCoder::insert(uint32_t weight, HuffmanNode* node)
{
    if (listCount_ == kListCapacity) return false;
    uint32_t at = 0;
    while (at < listCount_ && list_[(listFirst_ + at) % kListCapacity].weight <= weight) ++at;
    for (uint32_t i = listCount_; i > at; --i)
        list_[(listFirst_ + i) % kListCapacity] = list_[(listFirst_ + i - 1) % kListCapacity];
    list_[(listFirst_ + at) % kListCapacity] = {weight, node};
    ++listCount_;
    return true;
}

LegacyEntropyCoder::ListEntry LegacyEntropyCoder::removeFirst()
{
    const ListEntry first = list_[listFirst_];
    listFirst_ = (listFirst_ + 1) % kListCapacity;
    --listCount_;
    return first;
}

bool LegacyEntropyCoder::insertLeaf(int32_t value, uint32_t weight)
{
    if (nodeCount_ == kPoolSize) return false;
    HuffmanNode* leaf = &nodePool_[nodeCount_++];
    *leaf = HuffmanNode{};
    leaf->symbol = value;
    return insert(weight, leaf);
}

// The tree is built from the scaled counts alone, in an order that decides
// every tie, so that a receiver rebuilds it from the header and T. A turnover
// point beyond what the table and pool hold fails the build instead of
// writing past them.
bool LegacyEntropyCoder::buildCode(uint32_t histogramLength)
{
    listCount_ = 0;
    listFirst_ = 0;
    nodeCount_ = 0;
    const int32_t t = turnoverPoint_;
    // T gives 2T + 3 leaves (-T to T and two escapes), and a binary tree over n leaves has 2n - 1
    // nodes, here 4T + 5. With 724 nodes the largest T is 179, whose 361 leaves also fit the list.
    if (t < 0 || 2 * int64_t(t) + 3 > int64_t(kPoolSize) || 4 * int64_t(t) + 5 > int64_t(kPoolSize)) {
        root_ = nullptr;
        return false;
    }
    const int32_t l = int32_t(histogramLength);
    for (int32_t s = l; s <= t; ++s)
        if (!insertLeaf(s, 1) || !insertLeaf(-s, 1)) return false;
    if (!insertLeaf(positiveEscape_, 1) || !insertLeaf(negativeEscape_, 1)) return false;
    // A magnitude's count covers both signs but each sign has its own leaf, so zero weighs double:
    // counts of 15 for 0 and 8 for 1 give 30000 for 0 and 8000 each for 1 and -1. A count of 0
    // still gets weight 1 and so a code.
    if (!insertLeaf(0, uint32_t(std::max<uint64_t>(1, 2000 * magnitudeCounts_[0])))) return false;
    for (int32_t s = 1; s < l; ++s) {
        const uint32_t w = uint32_t(std::max<uint64_t>(1, 1000 * magnitudeCounts_[s]));
        if (!insertLeaf(s, w) || !insertLeaf(-s, w)) {
            logLimited(overflowReports_, config_->getLogger(), TarvoLogger::LogLevel::Error,
                       "SortedList exceeded capacity");
            return false;
        }
        if (s > t) {
            if (logLimited(turnoverReports_, config_->getLogger(), TarvoLogger::LogLevel::Error,
                           "Histogram size exceeded turnover point"))
                config_->guiMessages.post(GuiMessageKind::Error,
                                          "Bitstream error - decoding failed. Check the log for details");
            root_ = nullptr;
            return false;
        }
    }
    // The entry removed first becomes the 0 branch. Each round takes two entries and returns one,
    // so the insert finds room, and the check on T above has reserved the pool nodes.
    while (listCount_ > 1) {
        const ListEntry a = removeFirst();
        const ListEntry b = removeFirst();
        HuffmanNode* node = &nodePool_[nodeCount_++];
        *node = HuffmanNode{};
        node->left = a.node;
        node->right = b.node;
        insert(a.weight + b.weight, node);
    }
    root_ = removeFirst().node;
    assignCodes(root_, 0, 0);
    return true;
}

void LegacyEntropyCoder::assignCodes(HuffmanNode* node, uint64_t code, uint32_t length)
{
    if (node->left != nullptr) {
        assignCodes(node->left, code * 2, length + 1);
        assignCodes(node->right, code * 2 + 1, length + 1);
        return;
    }
    node->code = code;
    node->length = length;
    node->coded = true;
    codeTable_[node->symbol + symbolOffset_] = {code, length};
}

bool LegacyEntropyCoder::writeHistogram(const int32_t* values, uint32_t count)
{
    std::fill(std::begin(magnitudeCounts_), std::end(magnitudeCounts_), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = magnitude(values[i]);
        if (m < 16) ++magnitudeCounts_[m];
    }
    const uint64_t largest = *std::max_element(std::begin(magnitudeCounts_), std::end(magnitudeCounts_));
    if (largest > 15) {
        // Fixed-point scaling by f / 1024. For a largest count of 100, q is 153 and 154 still
        // gives 15, so f = 154: 100 becomes 15, where 153 would give 14, and a count of 6 becomes
        // 0.
        const uint64_t q = 15360 / largest;
        const uint64_t f = largest * (q + 1) / 1024 <= 15 ? q + 1 : q;
        for (uint64_t& c : magnitudeCounts_) c = c * f / 1024;
    }
    // Bins past T are left out, since those values are escaped, and trailing zero bins are
    // dropped. The length stays within 1 to 16, so length - 1 fits the header's 4 bits.
    const int64_t bins = std::min<int64_t>(int64_t(turnoverPoint_) + 1, 16);
    uint32_t length = 1;
    for (int64_t b = 1; b < bins; ++b)
        if (magnitudeCounts_[b] != 0) length = uint32_t(b) + 1;

    if (!buildCode(length)) return false;
    histogramLength_ = length;
    return true;
}

void LegacyEntropyCoder::writeValue(int32_t value)
{
    if (value > negativeEscape_ && value < positiveEscape_) {
        const HuffmanCode& own = code(value);
        writer_.write(own.code, own.length);
        return;
    }
    // The raw bits hold the whole magnitude, not its excess over T: with T = 10 and W = 8, -40 is
    // the code of -11 followed by 40 in 8 bits.
    const HuffmanCode& escape = code(value < 0 ? negativeEscape_ : positiveEscape_);
    writer_.write(escape.code, escape.length);
    writer_.write(magnitude(value), uint32_t(std::clamp(escapeBits_, 0, 32)));
}

// After a coded zero that is not the last value: the number of binary digits
// of the zeros behind it in ones and a closing zero, covering 2^(k-1) of them.
// Returns how many values were covered.
uint32_t LegacyEntropyCoder::writeZeroRun(const int32_t* values, uint32_t count, uint32_t i)
{
    uint32_t run = 0;
    while (i + 1 + run < count && values[i + 1 + run] == 0) ++run;
    uint32_t digits = 0;
    while ((run >> digits) != 0) ++digits;
    writer_.writeUnary(digits);
    // A run of 5 has 3 digits, so 4 zeros are covered and the fifth is coded like any other zero.
    return digits == 0 ? 0 : 1u << (digits - 1);
}

uint32_t LegacyEntropyCoder::encodeValues(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit,
                                          bool zeroRuns, const char* failureText)
{
    if (!writeHistogram(values, count)) {
        logLimited(failureReports_, config_->getLogger(), TarvoLogger::LogLevel::Error, "{}", failureText);
        return 0;
    }
    writer_.start(out, limit);
    writer_.write(histogramLength_ - 1, 4);
    for (uint32_t b = 0; b < histogramLength_; ++b) writer_.write(magnitudeCounts_[b], 4);

    for (uint32_t i = 0; i < count; ++i) {
        writeValue(values[i]);
        if (zeroRuns && values[i] == 0 && i + 1 < count) i += writeZeroRun(values, count, i);
    }
    const uint32_t bytes = writer_.length();
    if (bytes > limit)
        logLimited(lengthReports_, config_->getLogger(), TarvoLogger::LogLevel::Error,
                   "Huff resulted in too many bytes, {} / {}", bytes, limit);
    return bytes;
}

uint32_t LegacyEntropyCoder::encode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit)
{
    return encodeValues(values, count, out, limit, false, "Failed to write histogram, discarding data blok");
}

uint32_t LegacyEntropyCoder::encodeQuadrature(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit)
{
    return encodeValues(values, count, out, limit, true, "Failed to write histogram, discarding data block");
}
