// The format's published example arrays, decoded back, and the Huffman codes
// and leaf weights they give for their headers.

#include "tools/test_decoder/entropy_decoder.h"
#include "tools/test_decoder/legacy_entropy_decoder.h"
#include "tools/test_decoder/magnitude_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_decoder::EntropyDecoder;
using test_decoder::LegacyEntropyDecoder;

std::vector<int32_t> repeated(std::size_t count, int32_t value) { return std::vector<int32_t>(count, value); }

// Packs a string of '0' and '1' most significant bit first, zero padded.
std::vector<uint8_t> bitsToBytes(const std::string& bits)
{
    // Rounds up to whole bytes: the 836 bits of the 408 threes below take 105 bytes, the last half
    // filled.
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    return bytes;
}

// One array with its complete encoding: bytes may hold nothing after the array but its zero
// padding, because the tests compare the number of bytes used with the full size.
struct Vector {
    const char* name;
    int format;
    int escapeBits;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> values;
};

TEST(CodedArrayVectors, FormatsOneToThreeDecodeTheQuotedBytes)
{
    const std::vector<Vector> vectors{
        {"408 zeros, format 3", 3, 9, {0x00, 0xF0, 0x7F, 0xCE, 0x58}, repeated(408, 0)},
        {"408 zeros, format 1", 1, 9, {0x00, 0xE1, 0xFF, 0x39, 0x60}, repeated(408, 0)},
        {"408 zeros, format 2", 2, 9, {0x00, 0xE1, 0xFF, 0x39, 0x60}, repeated(408, 0)},
        {"single 300", 3, 9, {0x00, 0x0F, 0xE5, 0x80}, {300}},
        {"single -300", 3, 9, {0x00, 0x0F, 0x4B, 0x00}, {-300}},
        {"816 zeros, format 3", 3, 9, {0x00, 0xF0, 0x7F, 0xE7, 0xF3, 0xE3}, repeated(816, 0)},
    };
    for (const Vector& v : vectors) {
        EntropyDecoder decoder;
        // The size of out tells the decoder how many values to read, and the fill of 99 exposes
        // any element it leaves unwritten.
        std::vector<int32_t> out(v.values.size(), 99);
        std::string error;
        const auto used = decoder.decode(v.bytes, 320, v.format, v.escapeBits, out, error);
        ASSERT_TRUE(used) << v.name << ": " << error;
        EXPECT_EQ(*used, v.bytes.size()) << v.name;
        EXPECT_EQ(out, v.values) << v.name;
    }
}

TEST(CodedArrayVectors, EscapedMagnitude255CarriesItsRawBits)
{
    // Header: L = 0, group count 0, escape count 15 (format 3); then +escape "11" and 011111111.
    const auto bytes = bitsToBytes("00000000" "0000" "1111" "11" "011111111");
    // With 9 escape bits the raw field 011111111 reads as 255, and the sign comes from the escape
    // code before it. The 27 bits are padded to 4 bytes.
    EntropyDecoder decoder;
    std::vector<int32_t> out(1);
    std::string error;
    ASSERT_TRUE(decoder.decode(bytes, 320, 3, 9, out, error)) << error;
    EXPECT_EQ(out[0], 255);
}

TEST(CodedArrayVectors, CodesOfTheQuotedHeaders)
{
    EntropyDecoder decoder;
    std::array<uint32_t, 256> counts{};
    // All magnitude counts are zero and only the escape count is set. The weight of 255 is 14848,
    // half of the 29696 that a lone 0 gets below for the same count of 15, since the escape count
    // covers both signs. codeOf gives the bits and their length.
    decoder.buildCode(counts, 1, 15, 320);
    using Code = std::pair<uint64_t, int>;
    EXPECT_EQ(decoder.tree().codeOf(-255), Code(0b0, 1));
    EXPECT_EQ(decoder.tree().codeOf(256), Code(0b10, 2));
    EXPECT_EQ(decoder.tree().codeOf(255), Code(0b11, 2));
    EXPECT_EQ(decoder.tree().leafWeight(255), 14848u);

    counts[0] = 15;
    // Building again must replace the earlier tree. The symbol 256 has a code in both trees
    // although neither header gives it a count.
    decoder.buildCode(counts, 1, 0, 320);
    EXPECT_EQ(decoder.tree().codeOf(256), Code(0b0, 1));
    EXPECT_EQ(decoder.tree().codeOf(0), Code(0b1, 1));
    EXPECT_EQ(decoder.tree().leafWeight(0), 29696u);
}

TEST(CodedArrayVectors, LeafWeightsInterpolateBetweenGroups)
{
    struct Weight {
        int32_t magnitude;
        uint32_t weight;
    };
    EntropyDecoder decoder;
    std::array<uint32_t, 256> counts{15, 9, 5, 3, 2, 1};
    decoder.buildCode(counts, 6, 0, 320);
    // The two signs of a magnitude always weigh the same. Where a group spans several magnitudes,
    // its count is spread over them as falling weights instead of one flat value.
    for (const Weight& w : {Weight{1, 8704}, {2, 4608}, {3, 2560}, {4, 1067}, {5, 469}, {6, 255}, {7, 128}, {8, 86}}) {
        EXPECT_EQ(decoder.tree().leafWeight(w.magnitude), w.weight) << w.magnitude;
        EXPECT_EQ(decoder.tree().leafWeight(-w.magnitude), w.weight) << -w.magnitude;
    }
    EXPECT_EQ(decoder.tree().leafWeight(0), 29696u);

    counts = {15, 12, 10, 8, 7, 6, 5, 4, 3, 2};
    decoder.buildCode(counts, 10, 0, 320);
    // The weight falls by 3 per magnitude, from 109 at 35 to 82 at 44. At 45 it drops to 43 and
    // then keeps the same slope down to 13 at 55; 56 lies beyond the ten groups and has no weight.
    for (int32_t m = 35; m <= 44; ++m) EXPECT_EQ(decoder.tree().leafWeight(m), 109u - 3u * (m - 35)) << m;
    for (int32_t m = 45; m <= 55; ++m) EXPECT_EQ(decoder.tree().leafWeight(m), 73u - 3u * (m - 35)) << m;
    EXPECT_FALSE(decoder.tree().leafWeight(56));
}

TEST(CodedArrayVectors, MagnitudeGroupsOfTheBitRates)
{
    struct Layout {
        int32_t bitRate;
        std::size_t groups;
        int lastFirst;
    };
    // Each 64 kbit/s above 256 adds one group, so 960 has 13 + 11 = 24, and the last group starts
    // at 220 plus the number of groups. A rate of 0 uses the layout of 256.
    for (const Layout& l : {Layout{256, 13, 233}, {320, 14, 234}, {384, 15, 235}, {960, 24, 244}, {0, 13, 233}}) {
        const auto groups = test_decoder::magnitudeGroups(l.bitRate);
        EXPECT_EQ(groups.size(), l.groups) << l.bitRate;
        EXPECT_EQ(groups.back().first, l.lastFirst) << l.bitRate;
    }
}

TEST(CodedArrayVectors, LegacyArraysDecodeTheQuotedBytes)
{
    // In the plain form each zero costs a single one bit after the 8-bit header, so 408 zeros fill
    // 51 bytes of 0xFF.
    std::vector<uint8_t> fourHundredEight{0x0F};
    fourHundredEight.insert(fourHundredEight.end(), 51, 0xFF);
    // The header is L = 3 followed by counts for magnitudes 0 to 3, of which only the last is set.
    // That gives 3 the code 11, as the next test confirms.
    std::string threes = "0011" "0000" "0000" "0000" "1111";
    for (int i = 0; i < 408; ++i) threes += "11";
    struct LegacyVector {
        const char* name;
        bool quadrature;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> values;
    };
    const std::vector<LegacyVector> vectors{
        {"empty", false, {0x00}, {}},
        {"single zero", false, {0x01, 0x80}, {0}},
        {"ten zeros", false, {0x0A, 0xFF, 0xC0}, repeated(10, 0)},
        {"408 zeros", false, fourHundredEight, repeated(408, 0)},
        {"408 zeros, quadrature", true, {0x0F, 0xFF, 0xDF, 0xF7, 0xEF, 0x00}, repeated(408, 0)},
        {"408 threes", false, bitsToBytes(threes), repeated(408, 3)},
    };
    for (const LegacyVector& v : vectors) {
        LegacyEntropyDecoder decoder;
        std::vector<int32_t> out(v.values.size(), 99);
        std::string error;
        const auto used = decoder.decode(v.bytes, 16, 8, v.quadrature, out, error);
        ASSERT_TRUE(used) << v.name << ": " << error;
        EXPECT_EQ(*used, v.bytes.size()) << v.name;
        EXPECT_EQ(out, v.values) << v.name;
    }
    EXPECT_EQ(bitsToBytes(threes).size(), 105u);
}

TEST(CodedArrayVectors, LegacyCodesAndEscapes)
{
    LegacyEntropyDecoder decoder;
    std::array<uint32_t, 16> counts{0, 0, 0, 15};
    // buildCode can refuse a header, so its result has to be checked before the tree is used. Here
    // four counts cover magnitudes 0 to 3, which fit T = 16 but not T = 2 further down.
    ASSERT_TRUE(decoder.buildCode(counts, 4, 16));
    using Code = std::pair<uint64_t, int>;
    EXPECT_EQ(decoder.tree().codeOf(-3), Code(0b0, 1));
    EXPECT_EQ(decoder.tree().codeOf(3), Code(0b11, 2));
    EXPECT_EQ(decoder.tree().leafWeight(3), 15000u);
    EXPECT_FALSE(decoder.buildCode(counts, 4, 2)) << "a histogram beyond T";

    // T + 1 and -(T + 1) are escaped with W raw bits; T itself has a code.
    std::array<uint32_t, 16> none{};
    ASSERT_TRUE(decoder.buildCode(none, 1, 16));
    // Writes a code most significant bit first, the order in which the decoder reads it. The value
    // must have a code, because the result of codeOf is used unchecked.
    const auto code = [&](int32_t v) {
        const auto c = decoder.tree().codeOf(v);
        std::string bits;
        for (int i = c->second - 1; i >= 0; --i) bits += ((c->first >> i) & 1) ? '1' : '0';
        return bits;
    };
    // The two zero nibbles repeat the header passed to buildCode above, so the decoder derives the
    // same codes. The raw bits hold the magnitude 17 for both signs; 16 and -16 follow with no raw
    // bits.
    const std::string stream = "0000" "0000" + code(17) + "00010001" + code(-17) + "00010001" + code(16) + code(-16);
    std::vector<int32_t> out(4);
    std::string error;
    ASSERT_TRUE(decoder.decode(bitsToBytes(stream), 16, 8, false, out, error)) << error;
    EXPECT_EQ(out, (std::vector<int32_t>{17, -17, 16, -16}));
}

TEST(CodedArrayVectors, TruncatedOrOverlongArraysAreRefused)
{
    EntropyDecoder decoder;
    // One value more than the 408 the first byte string encodes: the decoder has to report that
    // the input ran out, not make a value from the padding. The single byte after it ends inside
    // the header.
    std::vector<int32_t> out(409);
    std::string error;
    EXPECT_FALSE(decoder.decode(std::vector<uint8_t>{0x00, 0xF0, 0x7F, 0xCE, 0x58}, 320, 3, 9, out, error));
    EXPECT_FALSE(decoder.decode(std::vector<uint8_t>{0x00}, 320, 3, 9, out, error));
    LegacyEntropyDecoder legacy;
    std::vector<int32_t> legacyOut(409);
    EXPECT_FALSE(legacy.decode(std::vector<uint8_t>{0x0F, 0xFF}, 16, 8, true, legacyOut, error));
    EXPECT_FALSE(legacy.decode(std::vector<uint8_t>{0x01, 0x80}, 200, 8, false, legacyOut, error)) << "T beyond 179";
}

} // namespace
