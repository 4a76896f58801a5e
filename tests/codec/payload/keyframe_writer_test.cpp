/*
 * Checks keyframe blocks byte for byte, with a stub in place of a real encoder. FieldEncoder
 * writes bytes that tell channel and position, and channelField() and block() build the expected
 * bytes from the same formula. The fixture's write() hands settings, levels, encoder and both
 * entropy coders to the writer and returns the block cut to its reported size. Other tests look at
 * what a keyframe leaves behind in the coders, the auxiliary data and the log, and at the byte
 * conversions on their own.
 */
#include "codec/entropy/entropy_coder.h"
#include "codec/entropy/legacy_entropy_coder.h"
#include "codec/payload/keyframe_channel_bytes.h"
#include "codec/payload/keyframe_writer.h"
#include "logging/repeat_limiter.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

// An encoder that writes recognisable channel fields: history byte k of
// channel c is 16c + k + 1, power 0xA0 + c, scale 0xB0 + c. A
// single-precision encoder leaves history positions 12 to 15 alone.
class FieldEncoder : public KeyframeEncoder {
public:
    explicit FieldEncoder(KeyframeEncoderKind kind) : kind_(kind) {}
    KeyframeEncoderKind keyframeKind() const override { return kind_; }
    int32_t resetForKeyframe(uint8_t* fields, const KeyframeEncoderSettings& settings) override
    {
        seen = settings;
        const int history = kind_ == KeyframeEncoderKind::Float ? 12 : 16;
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < history; ++k) fields[18 * c + k] = uint8_t(16 * c + k + 1);
            fields[18 * c + 16] = uint8_t(0xA0 + c);
            fields[18 * c + 17] = uint8_t(0xB0 + c);
        }
        // The writer passes this number on as the escape bits of both coders, which is why the
        // escape test expects 9 at each bit rate.
        return 9;
    }
    KeyframeEncoderSettings seen;

private:
    KeyframeEncoderKind kind_;
};

// history is the number of history bytes in the block, written16 tells whether the encoder filled
// the last four. With 16 bytes and written16 false, positions 12 to 15 must read 0, so stale bytes
// there would show.
std::vector<uint8_t> channelField(int c, int history, bool written16)
{
    std::vector<uint8_t> f;
    f.reserve(std::size_t(history) + 2);
    for (int k = 0; k < history; ++k) f.push_back(k < 12 || written16 ? uint8_t(16 * c + k + 1) : 0);
    f.push_back(uint8_t(0xA0 + c));
    f.push_back(uint8_t(0xB0 + c));
    return f;
}

// A header of 5 bytes and two channels of 18 give 41 bytes; with 12 history bytes a channel takes
// 14 and the block 33, before any tail.
std::vector<uint8_t> block(std::vector<uint8_t> header, int history, bool written16, std::vector<uint8_t> tail = {})
{
    for (int c = 0; c < 2; ++c) {
        const std::vector<uint8_t> f = channelField(c, history, written16);
        header.insert(header.end(), f.begin(), f.end());
    }
    header.insert(header.end(), tail.begin(), tail.end());
    return header;
}

struct KeyframeCase {
    const char* name;
    KeyframeEncoderKind kind;
    CodecSettings settings;
    std::vector<uint8_t> expected;
    KeyframeEncoderSettings handedOver;
};

class KeyframeTest : public ::testing::Test {
protected:
    std::vector<uint8_t> write(KeyframeEncoder& encoder, const CodecSettings& settings,
                               KeyframeLevels levels = {1.0f, 0.5f, true})
    {
        std::vector<uint8_t> out(KeyframeWriter::kMaxBlock, 0xEE);
        const uint32_t n = writer.writeKeyframe(out.data(), settings, levels, encoder, entropy, legacy);
        out.resize(n);
        return out;
    }

    CoderFixture f;
    KeyframeWriter writer{&f.config, 320};
    std::unique_ptr<EntropyCoder> entropyOwner = std::make_unique<EntropyCoder>(&f.config);
    std::unique_ptr<LegacyEntropyCoder> legacyOwner = std::make_unique<LegacyEntropyCoder>(&f.config);
    EntropyCoder& entropy = *entropyOwner;
    LegacyEntropyCoder& legacy = *legacyOwner;
};

TEST_F(KeyframeTest, WritesTheQuotedBlocks)
{
    using K = KeyframeEncoderKind;
    // The header holds two levels, the bit rate with its high byte first, and flags: 0.5 gives
    // 127.5, cut to 0x7F, and 800 gives 0x03 0x20. The flags are 0x80 plus 0x40 for Plus and 0x20
    // for VBR. The VBR tail is a noise code and a maximum rate, where a setting of 0 takes the
    // main rate. Without Plus, VBR is handed over as off, with noise level 1 and the main rate as
    // maximum.
    const KeyframeCase cases[] = {
        {"format 1 at 800", K::Double, {1, 800, false, false, 32, 0}, block({0xFF, 0x7F, 0x03, 0x20, 0x80}, 16, true),
         {1, 800, false, false, 1, 800}},
        {"format 0 at 384", K::Legacy, {0, 384, false, false, 32, 0}, block({0xFF, 0x7F, 0x01, 0x80, 0x80}, 16, true),
         {0, 384, false, false, 1, 384}},
        {"format 3, Plus and VBR, -48 dB, follow main", K::Float, {3, 256, true, true, 256, 0},
         block({0xFF, 0x7F, 0x01, 0x00, 0xE0}, 12, false, {80, 0x01, 0x00}), {3, 256, true, true, 256, 256}},
        {"format 3, Plus and VBR with a maximum", K::Float, {3, 256, true, true, 4, 800},
         block({0xFF, 0x7F, 0x01, 0x00, 0xE0}, 12, false, {4, 0x03, 0x20}), {3, 256, true, true, 4, 800}},
        {"format 3, Plus only", K::Float, {3, 192, true, false, 256, 400},
         block({0xFF, 0x7F, 0x00, 0xC0, 0xC0}, 12, false), {3, 192, true, false, 256, 400}},
        {"format 3 without Plus", K::Float, {3, 320, false, true, 256, 400},
         block({0xFF, 0x7F, 0x01, 0x40, 0x80}, 16, false), {3, 320, false, false, 1, 320}},
    };
    for (const KeyframeCase& c : cases) {
        FieldEncoder encoder(c.kind);
        EXPECT_EQ(write(encoder, c.settings), c.expected) << c.name;
        EXPECT_EQ(writer.currentBitRate(), c.settings.bitRate) << c.name;
        const KeyframeEncoderSettings& s = encoder.seen;
        const KeyframeEncoderSettings& e = c.handedOver;
        EXPECT_TRUE(s.streamFormat == e.streamFormat && s.bitRate == e.bitRate && s.plus == e.plus &&
                    s.vbr == e.vbr && s.vbrNoiseLevel == e.vbrNoiseLevel && s.maxBitRate == e.maxBitRate)
            << c.name;
    }
}

TEST_F(KeyframeTest, LevelsAndFlagAreTruncatedBytes)
{
    FieldEncoder encoder(KeyframeEncoderKind::Double);
    // 0.999 * 255 = 254.745 is cut to 254, not rounded to 255. The false flag takes the 0x80 out
    // of the flag byte.
    const std::vector<uint8_t> out = write(encoder, {1, 320}, {0.999f, 0.0f, false});
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[4], 0);
}

// A server that xruns all day makes a keyframe after every overflow: the
// trace line of each comes a few times a minute, and the stop tells the rest.
TEST_F(KeyframeTest, AResetAtEveryOverflowIsTracedAFewTimesAMinute)
{
    FieldEncoder encoder(KeyframeEncoderKind::Double);
    constexpr int kKeyframes = 20;
    for (int k = 0; k < kKeyframes; ++k) write(encoder, {1, 320});
    // Stopping the logger brings out the summary of held-back lines. It quotes the message and so
    // is counted too: 20 keyframes less 15 repeats leave 5 lines, and the summary makes one more
    // than the burst.
    f.config.getLogger().stop();
    EXPECT_EQ(f.capture->count("Preparing reset packet"), RepeatLimiter::kDefaultBurst + 1);
    EXPECT_EQ(f.capture->count("15 repeats of this message were held back: Preparing reset packet"), 1);
}

TEST_F(KeyframeTest, GivesBothCodersTheEscapeParameters)
{
    // The turnover point changes between 340 and 360. 160 comes after 800, so the value must also
    // fall, from 4096 to 4, on the same coder.
    const struct {
        int32_t bitRate;
        int32_t turnover;
    } cases[] = {{320, 16}, {340, 16}, {360, 32}, {384, 32}, {400, 32}, {800, 4096}, {160, 4}};
    FieldEncoder encoder(KeyframeEncoderKind::Legacy);
    for (const auto& c : cases) {
        write(encoder, {0, c.bitRate});
        EXPECT_EQ(legacy.turnoverPoint(), c.turnover) << c.bitRate;
        EXPECT_EQ(legacy.escapeBits(), 9);
        EXPECT_EQ(entropy.escapeBits(), 9);
    }
}

TEST(VbrNoiseCode, CompressesTheOptionValues)
{
    // Codes equal the option up to 32 and then rise ever more slowly: 48 gives 32 + 16 / 2 = 40,
    // 96 gives 48 + 32 / 4 = 56 and 192 gives 64 + 64 / 8 = 72.
    const int32_t options[] = {256, 192, 128, 96, 80, 64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1};
    const uint8_t codes[] = {80, 72, 64, 56, 52, 48, 40, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1};
    for (std::size_t i = 0; i < std::size(options); ++i) EXPECT_EQ(vbrNoiseCode(options[i]), codes[i]) << options[i];
}

TEST_F(KeyframeTest, CarriesAuxiliaryDataOnlyWithFormatThree)
{
    KeyframeAuxData& aux = writer.auxData();
    aux.length = 3;
    aux.data[0] = 7;
    aux.data[1] = 8;
    aux.data[2] = 9;
    aux.repeat = true;

    FieldEncoder doubleEncoder(KeyframeEncoderKind::Double);
    EXPECT_EQ(write(doubleEncoder, {1, 320}).size(), 41u);
    EXPECT_EQ(aux.length, 3) << "waits for a format 3 keyframe";

    FieldEncoder floatEncoder(KeyframeEncoderKind::Float);
    const std::vector<uint8_t> out = write(floatEncoder, {3, 320});
    // The bytes 3 and 0 precede the three data bytes, and bit 0x10 of the flags announces them. A
    // block of another size ends the test here, before it is indexed.
    ASSERT_EQ(out.size(), 41u + 5u);
    EXPECT_EQ(out[4], 0x80 | 0x10);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 41, out.end()), (std::vector<uint8_t>{3, 0, 7, 8, 9}));
    EXPECT_EQ(aux.length, 0);
    EXPECT_TRUE(aux.pending);

    // Sending has set length to 0, and repeat alone does not bring the data back.
    EXPECT_EQ(write(floatEncoder, {3, 320}).size(), 41u) << "no section and no flag without data";
}

TEST(KeyframeChannelBytes, QuotedRoundTrips)
{
    using namespace keyframe_bytes;
    // 1.0 would need 256 and is held at 255, which restores to 255 / 128 - 1 = 0.9921875. 0.0 maps
    // to 128, the middle of the range.
    EXPECT_EQ(historyByte(1.0), 255);
    EXPECT_EQ(restoreHistory<double>(255), 0.9921875);
    EXPECT_EQ(historyByte(-1.0), 0);
    EXPECT_EQ(restoreHistory<double>(0), -1.0);
    EXPECT_EQ(historyByte(0.0), 128);
    EXPECT_EQ(historyByte(-5.0f), 0);
    EXPECT_EQ(powerByte(1.5), 255);
    EXPECT_EQ(restorePower<double>(255), 1.0);
    // The scale byte follows a square root: 255 * sqrt(1.0 / 2) is about 180.3 and gives 180,
    // which squares back to about 0.9965.
    EXPECT_EQ(scaleByte(1.0), 180);
    EXPECT_EQ(restoreScale<double>(180), 2.0 * (180.0 / 255.0) * (180.0 / 255.0));
    EXPECT_EQ(legacyHistoryByte(1.0), 255);
    EXPECT_EQ(legacyHistoryByte(3.0), 255);
    EXPECT_EQ(legacyRestoreHistory(255), 0.9921875);
    EXPECT_EQ(legacyHistoryByte(-2.0), 0);
    EXPECT_EQ(legacyPowerByte(0.05), 255);
    EXPECT_EQ(legacyRestorePower(255), 255 * (1.0 / 255) * 0.05);
    EXPECT_EQ(legacyScaleByte(64.0), 255);
    EXPECT_EQ(legacyRestoreScale(255), 64.0);
}

} // namespace
