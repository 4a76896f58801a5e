/*
 * Packs the fields of a data packet's header bit by bit behind one whole format byte. The format
 * decides which optional fields follow.
 */
#include "transport/trp_packet.h"

#include "transport/bit_writer.h"

#include <bit>
#include <cmath>

namespace {

constexpr float kStampOffsetScale = std::bit_cast<float>(0x417FFFF0u); // 16 - 2^-16
constexpr float kPeakLimit = std::bit_cast<float>(0x3F7FDF3Bu);        // 0.9995

// A peak below zero or not a number counts as silence (level 1).
uint32_t peakLevel(float peak)
{
    if (!(peak > 0.0f)) return 1;
    // The square root gives quiet peaks finer steps: 0.25 becomes 0.5 * 2047 = 1023.5, cut to
    // 1023, so level 1024.
    const uint32_t level = static_cast<uint32_t>(std::sqrt(peak) * 2047.0f) + 1;
    return level > 2047 ? 2047 : level;
}

} // namespace

std::size_t writeTrpHeader(uint8_t* out, const TrpHeaderFields& f)
{
    const bool legacy = f.streamFormat <= 0;
    out[0] = static_cast<uint8_t>(legacy ? 0 : f.streamFormat);
    BitWriter bits(out + 1);
    bits.putFlag(false); // data packet
    bits.putFlag(f.keyframe);
    bits.putFlag(f.differenceCoding);
    bits.putFlag(f.quadratureSilent);
    bits.put(0, 2);      // pad-length size, set only in the redundancy group's copies
    bits.putFlag(f.soundcardSource);
    if (!legacy) {
        bits.putFlag(f.stampValid);
        if (f.stampValid) {
            bits.put(static_cast<uint32_t>(f.stampCode), 17);
            // Goes through int64_t because converting a negative float straight to an unsigned
            // type is undefined.
            bits.put(static_cast<uint64_t>(static_cast<int64_t>(f.stampOffset * kStampOffsetScale)), 20);
        }
    }
    if (f.streamFormat >= 3) {
        const bool peakBelowLimit = f.peak < kPeakLimit;
        bits.putFlag(peakBelowLimit);
        if (peakBelowLimit) bits.put(peakLevel(f.peak), 11);
    }
    bits.put(f.sampleCounter, 32);
    bits.put(f.sampleCount, 16);
    // The longest header, format 3 with stamp and peak, has 105 bits: 14 bytes, and 15 with the
    // format byte, which is kMaxTrpHeader.
    return 1 + bits.byteCount();
}
