/*
 * Compares EntropyCoder's output with known bytes and checks how it behaves at its output limit. A
 * coding starts with a header of group counts, followed by Huffman codes, with extra bits after
 * zero runs and escapes. The escape width is set on the coder before encode, which returns the
 * length in bytes or 0 on failure. The code built for the last array stays readable through
 * code().
 */
#include "codec/entropy/entropy_coder.h"
#include "tests/codec/byte_vectors.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CodingCase {
    const char* name;
    std::vector<int32_t> values;
    int32_t bitRate;
    int32_t streamFormat;
    int32_t escapeBits;
    std::vector<uint8_t> expected;
};

std::vector<int32_t> zeros(std::size_t n) { return std::vector<int32_t>(n, 0); }

std::vector<uint8_t> encode(EntropyCoder& coder, const std::vector<int32_t>& values, int32_t bitRate,
                            int32_t streamFormat, uint32_t limit = 4096)
{
    // The fill byte is non-zero so that written zeros can be told from untouched bytes. A failed
    // encode returns 0 and thus yields an empty vector.
    std::vector<uint8_t> out(4096, 0xAA);
    const uint32_t n = coder.encode(values.data(), uint32_t(values.size()), out.data(), limit, bitRate, streamFormat);
    out.resize(n);
    return out;
}

TEST(EntropyCoder, CodesTheQuotedArraysByteForByte)
{
    // In the first case the 16 header bits are followed by 0 and 1111111110 for 377 zeros, 0 and
    // 1110 for 21, 0 and 10 for 8, then 1 and 1 for the last two zeros; three padding bits fill
    // the fifth byte. In the 300 case, code 11 is followed by the nine bits 100101100.
    const CodingCase cases[] = {
        // runs of 377, 21 and 8 zeros, then two single zeros
        {"408 zeros, format 3", zeros(408), 320, 3, 9, {0x00, 0xF0, 0x7F, 0xCE, 0x58}},
        {"408 zeros, format 1", zeros(408), 320, 1, 9, {0x00, 0xE1, 0xFF, 0x39, 0x60}},
        {"408 zeros, format 2", zeros(408), 320, 2, 9, {0x00, 0xE1, 0xFF, 0x39, 0x60}},
        {"816 zeros, format 3", zeros(816), 320, 3, 9, {0x00, 0xF0, 0x7F, 0xE7, 0xF3, 0xE3}},
        {"300 escaped", {300}, 320, 3, 9, {0x00, 0x0F, 0xE5, 0x80}},
        {"-300 escaped", {-300}, 320, 3, 9, {0x00, 0x0F, 0x4B, 0x00}},
        // 255 is always escaped: header, escape code "11", then 011111111
        {"255 escaped", {255}, 320, 3, 9, bitsToBytes("00000000 0000 1111 11 011111111")},
        // a run of five zeros with one-bit codes for 0 and the run escape
        {"5 zeros as one run", zeros(5), 320, 3, 9, bitsToBytes("00000000 1111 0000 0 0")},
        // seven: a run of five, then two codes of 0
        {"7 zeros", zeros(7), 320, 3, 9, bitsToBytes("00000000 1111 0000 0 0 1 1")},
        // four: four codes of 0
        {"4 zeros", zeros(4), 320, 3, 9, bitsToBytes("00000000 1111 0000 1111")},
    };
    CoderFixture f;
    // One coder serves all cases, so leftovers from an earlier array would show up in a later one.
    EntropyCoder coder(&f.config);
    for (const CodingCase& c : cases) {
        coder.setEscapeBits(c.escapeBits);
        EXPECT_EQ(encode(coder, c.values, c.bitRate, c.streamFormat), c.expected) << c.name;
    }
}

TEST(EntropyCoder, EscapeOnlyArrayGivesTheQuotedCodes)
{
    CoderFixture f;
    EntropyCoder coder(&f.config);
    coder.setEscapeBits(9);
    encode(coder, {300}, 320, 3);
    // The zero-run leaf has weight 1 and is merged first with the positive escape, giving 10 and
    // 11. The negative escape, of the same weight as the positive one but pushed after it, then
    // joins that pair as the left child and gets 0.
    const HuffmanCode expected[] = {{0b0, 1}, {0b10, 2}, {0b11, 2}};
    const int32_t symbols[] = {-255, 256, 255};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(coder.code(symbols[i]).code, expected[i].code) << symbols[i];
        EXPECT_EQ(coder.code(symbols[i]).length, expected[i].length) << symbols[i];
    }
}

TEST(EntropyCoder, MagnitudeOfTheLastGroupHasItsOwnCode)
{
    CoderFixture f;
    EntropyCoder coder(&f.config);
    coder.setEscapeBits(9);
    encode(coder, {254, 0, 254}, 320, 3);
    EXPECT_NE(coder.code(254).length, 0u);
    // Only the positive value occurs in the array, but a group's count gives codes to both signs.
    EXPECT_NE(coder.code(-254).length, 0u);
    EXPECT_EQ(coder.code(255 + 0).length, 0u) << "no value was escaped, so the escape has no code";
}

TEST(EntropyCoder, AValueThatDoesNotFitFailsWithBothReports)
{
    CoderFixture f;
    EntropyCoder coder(&f.config);
    coder.setEscapeBits(9);
    std::vector<uint8_t> out(16, 0xAA);
    const std::vector<int32_t> values = zeros(408);
    // One byte cannot hold the 16-bit header, so the very first part of the coding already fails.
    EXPECT_EQ(coder.encode(values.data(), 408, out.data(), 1, 320, 3), 0u);
    EXPECT_EQ(out[1], 0xAA) << "nothing is written past the limit, not even the header";
    f.flushLog();
    // Each report is expected once, not once per remaining value.
    EXPECT_EQ(f.capture->count("Failed to encode symbol"), 1);
    EXPECT_EQ(f.messages.count("Bitstream error - decoding failed. Check the log for details"), 1);
}

TEST(EntropyCoder, AWriteEndingAtTheEndOfTheLastAllowedByteIsRefused)
{
    // header 16 bits, escape code 2 bits, 14 raw bits: exactly 32 bits
    CoderFixture f;
    EntropyCoder coder(&f.config);
    coder.setEscapeBits(14);
    std::vector<uint8_t> out(8, 0);
    const int32_t value = 300;
    // A coding that ends on a byte boundary needs one byte of room beyond its length: the same 4
    // bytes fail with a limit of 4 and pass with 5.
    EXPECT_EQ(coder.encode(&value, 1, out.data(), 4, 320, 3), 0u);
    EXPECT_EQ(coder.encode(&value, 1, out.data(), 5, 320, 3), 4u);
}

TEST(EntropyCoder, LongRunsAndWideValuesStayWithinTheirLimit)
{
    // Every write is checked, so a coding that ends inside the limit returns
    // its exact length and touches no byte behind it.
    CoderFixture f;
    EntropyCoder coder(&f.config);
    // The largest magnitude below is 4000, which fits into 12 bits (up to 4095).
    coder.setEscapeBits(12);
    std::vector<int32_t> values;
    // Mixes escaped values at multiples of 97, stretches of zeros, and small values from -4 to 4.
    for (int i = 0; i < 8192; ++i) values.push_back(i % 97 == 0 ? 4000 - i % 8000 : (i % 13 < 6 ? 0 : i % 9 - 4));
    std::vector<uint8_t> out(32768, 0xAA);
    const uint32_t n = coder.encode(values.data(), uint32_t(values.size()), out.data(), 32768, 960, 3);
    ASSERT_GT(n, 0u);
    for (uint32_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << i;
    // One byte less than the coding's own length has to make it fail as a whole.
    EXPECT_EQ(coder.encode(values.data(), uint32_t(values.size()), out.data(), n - 1, 960, 3), 0u);
}

} // namespace
