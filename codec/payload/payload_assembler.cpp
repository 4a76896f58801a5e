/*
 * Codes a block's quantiser indices behind the parts already in the payload. Left and right are
 * coded together first, then as left and right minus left in a scratch buffer, and the shorter
 * result stays. Quadrature comes last because its position depends on where that result ends.
 */
#include "codec/payload/payload_assembler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PayloadAssembler::PayloadAssembler(TarvocomInstanceConfig* config)
    : entropyCoder_(config), legacyEntropyCoder_(config)
{
    std::memset(payloadBuffer_, 0, sizeof payloadBuffer_);
    std::memset(payloadScratch_, 0, sizeof payloadScratch_);
}

// One coded array; 0 when the coding failed or did not fit its room, so a
// section is either complete or empty.
uint32_t PayloadAssembler::code(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, bool quadrature,
                                int32_t bitRate, int32_t streamFormat)
{
    if (count == 0) return 0;
    if (streamFormat != 0) return entropyCoder_.encode(values, count, out, limit, bitRate, streamFormat);
    const uint32_t bytes = quadrature ? legacyEntropyCoder_.encodeQuadrature(values, count, out, limit)
                                      : legacyEntropyCoder_.encode(values, count, out, limit);
    // A legacy result larger than the room counts as a failure, like 0.
    return bytes <= limit ? bytes : 0;
}

PayloadLayout PayloadAssembler::buildPayload(uint32_t n, uint32_t keyframeLength, uint32_t rdsLength,
                                             bool quadratureSilent, int32_t bitRate, int32_t streamFormat)
{
    n = std::min(n, kMaxValues);
    const int32_t* left = leftIndices();
    const int32_t* right = rightIndices();
    uint32_t largestDifference = 0;
    for (uint32_t i = 0; i < n; ++i) {
        jointIndices_[i] = differenceIndices_[i] = left[i];
        // Right follows left at n, not at kMaxValues, because the coder reads one run of 2 * n
        // values.
        jointIndices_[n + i] = right[i];
        differenceIndices_[n + i] = right[i] - left[i];
        // The 64-bit abs keeps the magnitude of INT32_MIN representable.
        largestDifference = std::max(largestDifference, uint32_t(std::abs(int64_t(differenceIndices_[n + i]))));
    }

    PayloadLayout layout;
    // The 2 is the pilot phase: a 41-byte keyframe and 10 RDS bytes give start = 53. The cap keeps
    // room from wrapping below zero.
    const uint32_t start = std::min(keyframeLength + rdsLength + 2, kPayloadSize);
    const uint32_t room = kPayloadSize - start;
    layout.leftRightEnd = start + code(jointIndices_, 2 * n, payloadBuffer_ + start, room, false, bitRate, streamFormat);

    // Right minus left only fits when its magnitudes survive an escape's W bits.
    const int32_t w = streamFormat == 0 ? legacyEntropyCoder_.escapeBits() : entropyCoder_.escapeBits();
    // W = 13 allows magnitudes up to 8191, and W = 0 only identical channels. From 63 up the shift
    // is avoided.
    const uint64_t widest = w >= 63 ? UINT64_MAX : (uint64_t(1) << std::max(w, 0)) - 1;
    if (largestDifference <= widest) {
        uint8_t* scratch = payloadScratch_ + start;
        const uint32_t leftBytes = code(differenceIndices_, n, scratch, room, false, bitRate, streamFormat);
        const uint32_t diffBytes = code(differenceIndices_ + n, n, scratch + leftBytes, room - leftBytes, false,
                                        bitRate, streamFormat);
        // A failed half would leave a section a receiver cannot read.
        if (leftBytes != 0 && diffBytes != 0 && start + leftBytes + diffBytes < layout.leftRightEnd) {
            layout.differenceCoded = true;
            std::memcpy(payloadBuffer_ + start, scratch, leftBytes + diffBytes);
            layout.leftRightEnd = start + leftBytes + diffBytes;
        }
    }
    if (quadratureSilent) return layout;

    // Overwrites whatever a longer joint coding left behind the chosen section; a failed coding
    // leaves the length at 0.
    layout.quadratureLength = code(quadratureIndices(), n, payloadBuffer_ + layout.leftRightEnd,
                                   kPayloadSize - layout.leftRightEnd, true, bitRate, streamFormat);
    return layout;
}
