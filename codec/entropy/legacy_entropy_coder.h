#pragma once

#include "codec/entropy/code_bit_writer.h"
#include "codec/entropy/huffman_code.h"
#include "logging/repeat_limiter.h"

#include <cstdint>
#include <memory>

class TarvocomInstanceConfig;

// The coder of stream format 0: a histogram header of the magnitudes 0 to 15,
// from which a receiver that knows the turnover point T rebuilds the Huffman
// code, then one code per value; values beyond -T..T are an escape of their
// sign followed by W raw bits of the magnitude. The quadrature coding adds a
// run-length prefix after every coded zero.
class LegacyEntropyCoder {
public:
    static constexpr uint32_t kPoolSize = 724;
    static constexpr uint32_t kListCapacity = 512;

    explicit LegacyEntropyCoder(TarvocomInstanceConfig* config);

    // Code count values into out. The result is the coding's length in bytes,
    // 0 when the code could not be built. A coding longer than limit is logged
    // and its length returned, but no byte at or past limit is written.
    uint32_t encode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit);
    uint32_t encodeQuadrature(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit);

    // Set at every keyframe: T, the largest magnitude with a code of its own,
    // and W, the raw bits after an escape.
    void setEscapeParameters(int32_t turnoverPoint, int32_t escapeBits);
    int32_t turnoverPoint() const { return turnoverPoint_; }
    int32_t escapeBits() const { return escapeBits_; }

    const HuffmanCode& code(int32_t value) const { return codeTable_[value + symbolOffset_]; }

private:
    struct ListEntry {
        uint32_t weight;
        HuffmanNode* node;
    };

    uint32_t encodeValues(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, bool zeroRuns,
                          const char* failureText);
    bool writeHistogram(const int32_t* values, uint32_t count);
    bool buildCode(uint32_t histogramLength);
    bool insertLeaf(int32_t value, uint32_t weight);
    bool insert(uint32_t weight, HuffmanNode* node);
    ListEntry removeFirst();
    void assignCodes(HuffmanNode* node, uint64_t code, uint32_t length);
    void writeValue(int32_t value);
    uint32_t writeZeroRun(const int32_t* values, uint32_t count, uint32_t i);

    TarvocomInstanceConfig* config_;
    // A failing block fails again with the next one.
    RepeatLimiter overflowReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter turnoverReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter failureReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter lengthReports_{RepeatLimiter::kMinuteNs};
    int32_t turnoverPoint_ = 0;
    int32_t positiveEscape_ = 0;
    int32_t negativeEscape_ = 0;
    int32_t symbolOffset_ = 0;
    uint64_t magnitudeCounts_[16] = {};
    HuffmanNode* root_ = nullptr;
    std::unique_ptr<HuffmanCode[]> codeTable_;
    std::unique_ptr<HuffmanNode[]> nodePool_;
    uint32_t nodeCount_ = 0;
    int32_t escapeBits_ = 0;
    ListEntry list_[kListCapacity] = {};
    uint32_t listCount_ = 0;
    uint32_t listFirst_ = 0;
    uint32_t histogramLength_ = 1;
    CodeBitWriter writer_;
};
