/*
 * Checks the layout and the bytes that buildPayload makes from index arrays which the tests write
 * straight into the assembler. The cases cover the choice between joint and difference coding of
 * left and right, the handling of a quadrature of zeros, and the coder that a stream format
 * selects. The fixture sets the escape widths first; each test then fills the three arrays, calls
 * buildPayload with the keyframe and RDS lengths, and reads ranges of the payload back. The
 * two-byte pilot phase field is tested on its own.
 */
#include "codec/payload/payload_assembler.h"
#include "codec/payload/pilot_phase_field.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Indices per channel in one block: 2040 input frames at one index for five frames.
constexpr uint32_t kN = 408;

TEST(PilotPhaseField, QuotedPhases)
{
    // The phase is wrapped into 0 to 1, scaled by 65536 and stored high byte first: -0.25 becomes
    // 0.75, which is 49152 or 0xC000, while 1.0 wraps to zero.
    const struct {
        float phase;
        uint8_t hi, lo;
    } cases[] = {{-0.25f, 0xC0, 0x00}, {0.5f, 0x80, 0x00}, {1.0f, 0x00, 0x00}, {0.0f, 0x00, 0x00},
                 {0.99999f, 0xFF, 0xFF}, {0.25f + 1.0f / 65536, 0x40, 0x01}};
    for (const auto& c : cases) {
        // The buffer starts as 0xAA so that the rows expecting 0x00 fail if a byte is left
        // unwritten.
        uint8_t out[2] = {0xAA, 0xAA};
        writePilotPhase(out, c.phase);
        EXPECT_EQ(out[0], c.hi) << c.phase;
        EXPECT_EQ(out[1], c.lo) << c.phase;
    }
}

class PayloadTest : public ::testing::Test {
protected:
    PayloadTest()
    {
        assembler->entropyCoder().setEscapeBits(9);
        assembler->legacyEntropyCoder().setEscapeParameters(16, 9);
    }

    void fill(const std::vector<int32_t>& left, const std::vector<int32_t>& right, const std::vector<int32_t>& quad)
    {
        std::copy(left.begin(), left.end(), assembler->leftIndices());
        std::copy(right.begin(), right.end(), assembler->rightIndices());
        std::copy(quad.begin(), quad.end(), assembler->quadratureIndices());
    }

    std::vector<uint8_t> bytes(uint32_t from, uint32_t to) const
    {
        return {assembler->payload() + from, assembler->payload() + to};
    }

    CoderFixture f;
    std::unique_ptr<PayloadAssembler> assembler = std::make_unique<PayloadAssembler>(&f.config);
};

std::vector<int32_t> varied(int seed)
{
    std::vector<int32_t> v(kN);
    // Gives values from -5 to 5 that repeat every 11 entries; seed 3 begins -2, 5, 1. Another seed
    // shifts the same sequence.
    for (uint32_t i = 0; i < kN; ++i) v[i] = int32_t((i * 7 + uint32_t(seed)) % 11) - 5;
    return v;
}

TEST_F(PayloadTest, EqualZeroChannelsKeepTheJointForm)
{
    const std::vector<int32_t> zero(kN, 0);
    fill(zero, zero, zero);
    // With no keyframe and 3 RDS bytes, the coded channels begin at byte 0 + 2 + 3 = 5.
    const PayloadLayout layout = assembler->buildPayload(kN, 0, 3, true, 320, 3);
    EXPECT_FALSE(layout.differenceCoded) << "6 bytes joint against 5 + 5";
    EXPECT_EQ(layout.leftRightEnd, 5u + 6u);
    EXPECT_EQ(bytes(5, 11), (std::vector<uint8_t>{0x00, 0xF0, 0x7F, 0xE7, 0xF3, 0xE3}));
    EXPECT_EQ(layout.quadratureLength, 0u);
    EXPECT_EQ(layout.length(), 11u) << "a silent quadrature ends the payload";
}

TEST_F(PayloadTest, EqualVariedChannelsTakeTheDifferenceForm)
{
    const std::vector<int32_t> left = varied(3);
    fill(left, left, std::vector<int32_t>(kN, 0));
    const PayloadLayout layout = assembler->buildPayload(kN, 41, 4, false, 320, 3);
    ASSERT_TRUE(layout.differenceCoded);

    EntropyCoder reference(&f.config);
    // The reference needs the same escape width as the fixture's coder, or its bytes could not be
    // compared with the payload.
    reference.setEscapeBits(9);
    std::vector<uint8_t> expected(4096);
    const uint32_t leftBytes = reference.encode(left.data(), kN, expected.data(), 4096, 320, 3);
    // Equal channels differ by zero everywhere, so a run of zeros stands in for the difference and
    // follows the left channel directly.
    const std::vector<int32_t> zero(kN, 0);
    const uint32_t diffBytes = reference.encode(zero.data(), kN, expected.data() + leftBytes, 4096, 320, 3);
    EXPECT_EQ(diffBytes, 5u);
    expected.resize(leftBytes + diffBytes);
    const uint32_t start = 41 + 2 + 4;
    EXPECT_EQ(layout.leftRightEnd, start + leftBytes + diffBytes);
    EXPECT_EQ(bytes(start, layout.leftRightEnd), expected);
    EXPECT_EQ(layout.quadratureLength, 5u) << "408 zero quadrature indices";
}

TEST_F(PayloadTest, DifferenceIsTriedOnlyWhileItFitsTheEscapeWidth)
{
    // W = 4: right - left up to 15 fits an escape's raw bits, 16 does not.
    assembler->entropyCoder().setEscapeBits(4);
    const std::vector<int32_t> left = varied(5);
    for (int32_t spike : {15, 16}) {
        std::vector<int32_t> right = left;
        // left[100] is (700 + 5) % 11 - 5 = -4, so right becomes 11 or 12. All other differences
        // are zero, which leaves the spike alone to decide the form.
        right[100] = left[100] + spike;
        fill(left, right, std::vector<int32_t>(kN, 0));
        const PayloadLayout layout = assembler->buildPayload(kN, 0, 3, true, 320, 3);
        EXPECT_EQ(layout.differenceCoded, spike == 15) << spike;
    }
}

TEST_F(PayloadTest, StreamFormatZeroUsesTheLegacyCoderAndItsZeroRuns)
{
    const std::vector<int32_t> zero(kN, 0);
    fill(varied(1), varied(2), zero);
    const PayloadLayout layout = assembler->buildPayload(kN, 0, 3, false, 320, 0);
    // The same 408 zeros take six bytes here, against five from the coder used for format 3.
    EXPECT_EQ(bytes(layout.leftRightEnd, layout.length()),
              (std::vector<uint8_t>{0x0F, 0xFF, 0xDF, 0xF7, 0xEF, 0x00}));
}

TEST_F(PayloadTest, FormatsOneAndTwoCodeAlike)
{
    fill(varied(1), varied(4), varied(7));
    const PayloadLayout one = assembler->buildPayload(kN, 0, 3, false, 384, 1);
    // The bytes are copied out because the next call writes into the same payload buffer. The
    // indices are not filled again, so both calls must find the same arrays.
    const std::vector<uint8_t> first = bytes(0, one.length());
    const PayloadLayout two = assembler->buildPayload(kN, 0, 3, false, 384, 2);
    EXPECT_EQ(one.length(), two.length());
    EXPECT_EQ(bytes(0, two.length()), first);
}

} // namespace
