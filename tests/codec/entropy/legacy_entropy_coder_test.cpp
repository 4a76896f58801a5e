/*
 * Pins the bit layout of the legacy coder by comparing its output with bit strings and bytes
 * worked out by hand. The fixture sets T = 16, and run() sends an array through either entry point
 * and returns the bytes reported. Expected streams start with a header, four bits for L - 1 and
 * four for each scaled count, followed by the codes. Tests that need code words ask the coder
 * after the call, since its table follows from the array just coded.
 */
#include "codec/entropy/legacy_entropy_coder.h"
#include "tests/codec/byte_vectors.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

enum class Call { Encode, Quadrature };

struct LegacyCase {
    const char* name;
    Call call;
    std::vector<int32_t> values;
    std::vector<uint8_t> expected;
};

std::vector<int32_t> repeated(int32_t value, std::size_t n) { return std::vector<int32_t>(n, value); }

std::vector<int32_t> concat(std::vector<int32_t> a, const std::vector<int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> ffBytes(uint8_t first, int count)
{
    std::vector<uint8_t> v{first};
    v.insert(v.end(), count, 0xFF);
    return v;
}

class LegacyCoderTest : public ::testing::Test {
protected:
    LegacyCoderTest() { coder->setEscapeParameters(16, 8); }

    // Cuts the buffer to the count the coder returns, so a failed call (0) comes back empty. The
    // 0xAA fill makes a byte that was counted but not written show up in a comparison.
    std::vector<uint8_t> run(Call call, const std::vector<int32_t>& values, uint32_t limit = 32768)
    {
        std::vector<uint8_t> out(32768, 0xAA);
        const uint32_t n = call == Call::Encode
                               ? coder->encode(values.data(), uint32_t(values.size()), out.data(), limit)
                               : coder->encodeQuadrature(values.data(), uint32_t(values.size()), out.data(), limit);
        out.resize(n);
        return out;
    }

    // Declared before coder, whose constructor takes a pointer to its config; members are built in
    // this order and destroyed in reverse.
    CoderFixture f;
    std::unique_ptr<LegacyEntropyCoder> coder = std::make_unique<LegacyEntropyCoder>(&f.config);
};

TEST_F(LegacyCoderTest, CodesTheQuotedArraysByteForByte)
{
    // 408 threes: header L = 4 with counts 0, 0, 0, 15; -3 gets "0", +3 "11"
    const std::vector<uint8_t> threes = bitsToBytes("0011 0000 0000 0000 1111" + repeatBits("11", 408));
    // T = 16: 17 is escaped with its 8 raw bits; 16 has its own code
    const LegacyCase cases[] = {
        {"empty", Call::Encode, {}, {0x00}},
        {"single zero", Call::Encode, {0}, {0x01, 0x80}},
        {"ten zeros", Call::Encode, repeated(0, 10), {0x0A, 0xFF, 0xC0}},
        {"408 zeros", Call::Encode, repeated(0, 408), ffBytes(0x0F, 51)},
        {"408 zeros, runs", Call::Quadrature, repeated(0, 408), {0x0F, 0xFF, 0xDF, 0xF7, 0xEF, 0x00}},
        {"408 threes", Call::Encode, repeated(3, 408), threes},
    };
    for (const LegacyCase& c : cases) EXPECT_EQ(run(c.call, c.values), c.expected) << c.name;
    // 20 header bits and 408 codes of 2 bits make 836 bits, which fill 104 bytes and half of
    // another. The limit test below uses the same 105.
    EXPECT_EQ(threes.size(), 105u);
}

TEST_F(LegacyCoderTest, ZeroRunPrefixesCoverTheirRuns)
{
    // Values 0 0 5: the first zero has one zero behind it ("10", covering
    // both); 0 5: the zero gets "0"; a last zero gets no prefix.
    const std::vector<int32_t> pairThenValue{0, 0, 5};
    const std::vector<int32_t> zeroThenValue{0, 5, 0};
    const std::vector<uint8_t> a = run(Call::Quadrature, pairThenValue);
    const std::vector<uint8_t> b = run(Call::Quadrature, zeroThenValue);
    // Read after both runs: the two arrays have the same counts, so the table left by the second
    // also describes the first.
    const HuffmanCode zero = coder->code(0);
    const HuffmanCode five = coder->code(5);
    // both arrays share the header: L = 6, counts 2 and 1 of magnitudes 0 and 5
    const std::string header = "0101 0010 0000 0000 0000 0000 0001";
    EXPECT_EQ(a, bitsToBytes(header + codeBits(zero) + "10" + codeBits(five)));
    EXPECT_EQ(b, bitsToBytes(header + codeBits(zero) + "0" + codeBits(five) + codeBits(zero)));
}

TEST_F(LegacyCoderTest, EscapesValuesBeyondTheTurnoverPoint)
{
    const std::vector<int32_t> values{16, 17, -17};
    // The two zero nibbles of the header mean L = 1 with no zeros counted, so 16 and 17 leave no
    // trace in it. Both 17 and -17 carry the raw bits 00010001, the magnitude; the sign lies in
    // the code word.
    const std::vector<uint8_t> out = run(Call::Encode, values);
    EXPECT_EQ(out, bitsToBytes("0000 0000" + codeBits(coder->code(16)) + codeBits(coder->code(17)) + "00010001" +
                               codeBits(coder->code(-17)) + "00010001"));
}

TEST_F(LegacyCoderTest, LargestCountOfSixteenScalesAwayASingleCount)
{
    // 16 zeros and one 1: f = 961, 16 becomes 15 and 1 becomes 0, so the bin
    // of magnitude 1 drops out of the header and 1 weighs 1.
    const std::vector<int32_t> values = concat(repeated(0, 16), {1});
    const std::vector<uint8_t> out = run(Call::Encode, values);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], 0x0F) << "L = 1, count of zeros 15";
}

TEST_F(LegacyCoderTest, ACodingLongerThanTheLimitIsReportedButNeverWrittenPastIt)
{
    std::vector<uint8_t> out(64, 0xAA);
    const std::vector<int32_t> values = repeated(3, 408);
    // The buffer holds 64 bytes and the coding needs 105, so only the limit of 10 keeps the writes
    // inside it.
    EXPECT_EQ(coder->encode(values.data(), 408, out.data(), 10), 105u);
    for (std::size_t i = 10; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << i;
    f.flushLog();
    EXPECT_EQ(f.capture->count("Huff resulted in too many bytes, 105 / 10"), 1);
}

TEST_F(LegacyCoderTest, ATurnoverPointBeyondThePoolFailsInsteadOfOverrunningIt)
{
    // T = 256 would come from a bit rate of another stream format; the pool of
    // 724 nodes holds T up to 179.
    coder->setEscapeParameters(180, 9);
    const std::vector<int32_t> values = repeated(1, 10);
    EXPECT_EQ(run(Call::Encode, values), std::vector<uint8_t>{});
    EXPECT_EQ(run(Call::Quadrature, values), std::vector<uint8_t>{});
    coder->setEscapeParameters(179, 9);
    EXPECT_FALSE(run(Call::Encode, values).empty());
    f.flushLog();
    // The two texts differ in their last word, so each is counted separately; the successful call
    // with T = 179 must add to neither.
    EXPECT_EQ(f.capture->count("Failed to write histogram, discarding data blok"), 1);
    EXPECT_EQ(f.capture->count("Failed to write histogram, discarding data block"), 1);
}

} // namespace
