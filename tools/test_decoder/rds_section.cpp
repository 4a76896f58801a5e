/*
 * Reads a three-byte header, then as many data bits as its low six bits announce, at most 63.
 */
#include "tools/test_decoder/rds_section.h"

#include "tools/test_decoder/bit_reader.h"

namespace test_decoder {

std::optional<RdsSection> parseRdsSection(std::span<const uint8_t> bytes)
{
    constexpr std::size_t kHeader = 3;
    if (bytes.size() < kHeader) return {};
    RdsSection section;
    const int count = bytes[0] & 0x3F;
    section.pending = bytes[0] & 0x80;
    section.boundary = bytes[0] & 0x40;
    section.clockPhase = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    // A partly filled last byte counts whole: 9 bits take 2 bytes, so length is 5 and the caller
    // continues after the padding.
    section.length = kHeader + (count + 7) / 8;
    if (bytes.size() < section.length) return {};
    BitReader bits(bytes.subspan(kHeader));
    for (int i = 0; i < count; ++i) {
        uint32_t bit = 0;
        bits.readBit(bit);
        section.bits.push_back(static_cast<uint8_t>(bit));
    }
    return section;
}

} // namespace test_decoder
