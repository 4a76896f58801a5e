#pragma once

#include "codec/entropy/code_bit_writer.h"
#include "codec/entropy/huffman_code_builder.h"
#include "logging/repeat_limiter.h"

#include <cstdint>

class TarvocomInstanceConfig;

// Turns one array of signed quantiser indices of stream format 1, 2 or 3 into
// a self-contained bit string: a header of grouped, scaled magnitude counts
// from which a receiver that knows the bit rate rebuilds the Huffman code,
// then every value as its code, runs of five or more zeros as a zero-run
// escape of Fibonacci length, and values without a code as an escape and W
// raw bits. Every call builds its own code; no allocation per call.
class EntropyCoder {
public:
    explicit EntropyCoder(TarvocomInstanceConfig* config);

    // Codes count values (at least 1) into out; limit is the number of bytes
    // the call may use. Returns the length in bytes, 0 when a value did not fit.
    uint32_t encode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, int32_t bitRate,
                    int32_t streamFormat);

    // W: raw bits after an escape code, set at every keyframe.
    void setEscapeBits(int32_t bits) { escapeBits_ = bits; }
    int32_t escapeBits() const { return escapeBits_; }

    // The code of a symbol after the last call (tests and tools).
    const HuffmanCode& code(int32_t symbol) const { return codeTable_[symbol + EntropyAlphabet::kSymbolBias]; }

private:
    void buildCode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, int32_t bitRate,
                   uint32_t fieldBits);
    bool writeSymbol(int32_t value, uint32_t limit);
    bool writeZeros(const int32_t* values, uint32_t count, uint32_t& i, uint32_t limit);
    uint32_t fail();

    TarvocomInstanceConfig* config_;
    // A failing block fails again with the next one.
    RepeatLimiter failureReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter lengthReports_{RepeatLimiter::kMinuteNs};
    int32_t escapeBits_ = 0;
    uint32_t escapeCount_ = 0;
    uint32_t groupCounts_[MagnitudeGroups::kMaxGroups] = {};
    uint32_t magnitudeCounts_[MagnitudeGroups::kMagnitudes] = {};
    EntropyCodeTable codeTable_ = {};
    CodeBitWriter writer_;
    HuffmanCodeBuilder builder_;
};
