/*
 * Compares the headers from writeTrpHeader() with fixed byte vectors. Behind the format byte the
 * fields are packed bit by bit without alignment, so an optional field that is absent moves the
 * ones after it.
 */
#include "transport/trp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HeaderCase {
    const char* name;
    TrpHeaderFields fields;
    std::vector<uint8_t> expected;
};

// The default counter has eight different hex digits, so a shift or swap is visible. Format 1
// shows it as 89 AB CD EF; format 0 has one bit less in front, so it appears doubled, as 13 57 9B
// DE.
TrpHeaderFields fields(int32_t format, bool keyframe, bool difference, bool quadratureSilent, bool soundcard,
                       bool stamp, float offset, int32_t code, float peak, uint32_t counter = 0x89ABCDEF,
                       uint32_t count = 2040)
{
    return {format, keyframe, difference, quadratureSilent, soundcard, stamp, offset, code, peak, counter, count};
}

} // namespace

TEST(TrpPacket, HeaderVectorsBitForBit)
{
    // A peak of 0.25 costs a flag and 11 level bits, 68 bits in all and 10 bytes with the format.
    // At 0.9995 and 1.0 the flag is 0 and the level is left out: 57 bits, 9 bytes.
    const HeaderCase cases[] = {
        {"format 0, stamp ignored", fields(0, true, false, true, true, true, 1.0f, 5, 0.5f),
         {0x00, 0x53, 0x13, 0x57, 0x9B, 0xDE, 0x0F, 0xF0}},
        {"format 1, no stamp", fields(1, false, true, false, true, false, 0, 0, 0),
         {0x01, 0x22, 0x89, 0xAB, 0xCD, 0xEF, 0x07, 0xF8}},
        {"format 2, stamp", fields(2, true, true, true, true, true, 100.5f, 74565, 0),
         {0x02, 0x73, 0x91, 0xA2, 0x80, 0x32, 0x3C, 0x4D, 0x5E, 0x6F, 0x78, 0x3F, 0xC0}},
        {"format 3, peak 0.25", fields(3, true, false, false, true, false, 0, 0, 0.25f),
         {0x03, 0x42, 0xC0, 0x08, 0x9A, 0xBC, 0xDE, 0xF0, 0x7F, 0x80}},
        {"format 3, peak at the limit", fields(3, false, false, false, true, false, 0, 0, 0.9995f),
         {0x03, 0x02, 0x44, 0xD5, 0xE6, 0xF7, 0x83, 0xFC, 0x00}},
        {"format 3, everything", fields(3, true, true, true, true, true, 2039.75f, 86399, 0.0f, 0xFFFFFFFF, 0x12345),
         {0x03, 0x73, 0xA8, 0xBF, 0x83, 0xFB, 0xDC, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0xA2, 0x80}},
        {"format 3, peak 1.0 gives no level", fields(3, false, false, false, true, false, 0, 0, 1.0f),
         {0x03, 0x02, 0x44, 0xD5, 0xE6, 0xF7, 0x83, 0xFC, 0x00}},
        {"negative format framed as 0", fields(-1, true, false, true, true, false, 0, 0, 0),
         {0x00, 0x53, 0x13, 0x57, 0x9B, 0xDE, 0x0F, 0xF0}},
    };
    for (const auto& c : cases) {
        uint8_t out[kMaxTrpHeader + 1];
        // The fill exposes bits that the writer does not set itself, such as the unused ones at
        // the end of the last byte, which must be 0.
        std::fill(std::begin(out), std::end(out), 0xAA);
        const std::size_t length = writeTrpHeader(out, c.fields);
        EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.expected) << c.name;
    }
}
