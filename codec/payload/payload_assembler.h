#pragma once

#include "codec/entropy/entropy_coder.h"
#include "codec/entropy/legacy_entropy_coder.h"

#include <cstdint>

class TarvocomInstanceConfig;

// What the packet framer needs to know about an assembled payload.
struct PayloadLayout {
    uint32_t leftRightEnd = 0;     // offset of the first byte after coded left and right
    bool differenceCoded = false;  // left and right-minus-left instead of left and right together
    uint32_t quadratureLength = 0; // 0 when the quadrature is silent
    uint32_t length() const { return leftRightEnd + quadratureLength; }
};

// The payload of one block: keyframe block, 16-bit pilot phase, RDS section,
// coded left and right, coded quadrature. The block pipeline writes the first
// three into payload() and the quantiser indices into leftIndices() and the
// two arrays after it; buildPayload codes the indices behind them. Every
// buffer is a fixed member sized for the largest block, so nothing is
// allocated per block. Block thread only.
class PayloadAssembler {
public:
    static constexpr uint32_t kPayloadSize = 32768;
    static constexpr uint32_t kMaxValues = 4096; // per channel

    explicit PayloadAssembler(TarvocomInstanceConfig* config);

    uint8_t* payload() { return payloadBuffer_; }
    const uint8_t* payload() const { return payloadBuffer_; }

    // Left, right and quadrature indices, kMaxValues apart.
    int32_t* blockIndices() { return blockIndices_; }
    int32_t* leftIndices() { return blockIndices_; }
    int32_t* rightIndices() { return blockIndices_ + kMaxValues; }
    int32_t* quadratureIndices() { return blockIndices_ + 2 * kMaxValues; }

    // Codes n values per channel behind the keyframe block (keyframeLength
    // bytes), the pilot phase and the RDS section (rdsLength bytes). Stream
    // format 0 uses the legacy coder, every other format the entropy coder
    // with the bit rate latched at the last keyframe.
    PayloadLayout buildPayload(uint32_t n, uint32_t keyframeLength, uint32_t rdsLength, bool quadratureSilent,
                               int32_t bitRate, int32_t streamFormat);

    EntropyCoder& entropyCoder() { return entropyCoder_; }
    LegacyEntropyCoder& legacyEntropyCoder() { return legacyEntropyCoder_; }

private:
    uint32_t code(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, bool quadrature,
                  int32_t bitRate, int32_t streamFormat);

    alignas(64) uint8_t payloadBuffer_[kPayloadSize];
    uint8_t payloadScratch_[kPayloadSize];
    int32_t blockIndices_[3 * kMaxValues] = {};
    int32_t jointIndices_[2 * kMaxValues] = {};
    int32_t differenceIndices_[2 * kMaxValues] = {};
    EntropyCoder entropyCoder_;
    LegacyEntropyCoder legacyEntropyCoder_;
};
