// Whole packets through the stream decoder: keyframes start the audio, gaps
// and malformed packets stop it until the next keyframe, every stream format's
// coded arrays and flags find their places.

#include "tools/test_decoder/block_report.h"
#include "tools/test_decoder/stream_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_decoder::BlockStatus;
using test_decoder::DecodedBlock;
using test_decoder::StreamDecoder;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kKeyframe = 0x40;
constexpr uint8_t kDifference = 0x20;
constexpr uint8_t kSilent = 0x10;
// Close enough to the 32-bit limit that the counter wraps within the first test: kStart + 4080 is
// 0xFFFFFFF0 and kStart + 8160 is 0x00000FE0.
constexpr uint32_t kStart = 0xFFFFF000;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Appends width bits of value, high bit first, and moves position on. A zero byte is added when
// the position passes the end, so clear bits need no write. The value 5 in 3 bits at position 8
// gives a second byte of 0xA0.
void putBits(Bytes& bytes, std::size_t& position, uint32_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, ++position) {
        if (position / 8 >= bytes.size()) bytes.push_back(0);
        if ((value >> i) & 1u) bytes[position / 8] |= static_cast<uint8_t>(0x80u >> (position % 8));
    }
}

// Builds a header without stamp or peak level. The length depends on the format: 63 bits in format
// 0 and 64 in formats 1 and 2 take 8 bytes, 65 bits in format 3 take 9.
Bytes header(int format, uint8_t flags, uint32_t counter)
{
    Bytes bytes{static_cast<uint8_t>(format)};
    std::size_t position = 8;
    if (format == 0)
        putBits(bytes, position, flags >> 1, 7);
    else
        putBits(bytes, position, flags, 8);
    // A zero here says that no peak level follows.
    if (format == 3) putBits(bytes, position, 0, 1);
    putBits(bytes, position, counter, 32);
    putBits(bytes, position, 2040, 16);
    return bytes;
}

// History bytes history, history + slope, ... of both channels.
Bytes keyframe(int format, uint32_t bitRate, uint8_t history = 128, int slope = 0, uint8_t power = 0, uint8_t scale = 0)
{
    Bytes bytes{200, 10, static_cast<uint8_t>(bitRate >> 8), static_cast<uint8_t>(bitRate), 0x80};
    // Format 3 restores 12 history bytes, yet the field keeps its 16 positions and the last four
    // are zero filler.
    const int historyCount = format == 3 ? 12 : 16;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 16; ++i) bytes.push_back(i < historyCount ? static_cast<uint8_t>(history + slope * i) : 0);
        bytes.push_back(power);
        bytes.push_back(scale);
    }
    return bytes;
}

// Pilot phase 0x8000, then an RDS section with a count of 12 bits, clock phase 0x1234 and two
// bytes of bits.
const Bytes kPilotAndRds{0x80, 0x00, 0x0C, 0x12, 0x34, 0xA5, 0x30};
// Coded arrays of zero indices for 408 or 816 values. The codec of formats 1 and 2 needs the
// three-bit variants, format 0 the legacy one.
const Bytes kZeros408{0x00, 0xF0, 0x7F, 0xCE, 0x58};
const Bytes kZeros816{0x00, 0xF0, 0x7F, 0xE7, 0xF3, 0xE3};
const Bytes kZeros408ThreeBit{0x00, 0xE1, 0xFF, 0x39, 0x60};

Bytes legacyZeros816()
{
    Bytes bytes(103, 0xFF);
    bytes[0] = 0x0F;
    return bytes;
}

// Consecutive blocks of one stream, 2040 sample periods apart.
struct Sequence {
    explicit Sequence(uint32_t start) : counter(start) {}
    // The counter moves on whatever the outcome, so a later wait for a keyframe stems from the
    // payload or the format and not from a gap.
    DecodedBlock next(int format, uint8_t flags, const Bytes& payload)
    {
        DecodedBlock b = decoder.decode(header(format, flags, counter) + payload);
        counter += 2040;
        return b;
    }
    StreamDecoder decoder;
    uint32_t counter;
};

TEST(StreamDecoder, KeyframeStartsTheAudioAndGapsWaitForTheNext)
{
    StreamDecoder decoder;
    // Takes the counter from the caller, so that a test can leave blocks out.
    const auto block = [&](uint8_t flags, uint32_t counter, const Bytes& payload) {
        return decoder.decode(header(3, flags, counter) + payload);
    };
    // Without a keyframe there is no audio, but pilot phase and RDS do not depend on the codec
    // state and are still read.
    DecodedBlock first = block(kSilent, kStart, kPilotAndRds + kZeros816);
    EXPECT_EQ(first.status, BlockStatus::WaitingForKeyframe);
    ASSERT_TRUE(first.rds);
    EXPECT_EQ(first.rds->bits, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(first.pilotPhase, 0x8000);

    DecodedBlock key = block(kKeyframe | kSilent, kStart + 2040, keyframe(3, 320) + kPilotAndRds + kZeros816);
    ASSERT_EQ(key.status, BlockStatus::Decoded) << key.message;
    // A block of 2040 sample periods holds 408 audio samples, one per five periods; the energy is
    // counted over both channels, 816 values.
    EXPECT_EQ(key.n, 408u);
    EXPECT_EQ(key.audio.left, std::vector<double>(408, 0.0));
    EXPECT_EQ(key.audio.energy, 0.0f);
    EXPECT_EQ(key.audio.energyCount, 816u);
    EXPECT_EQ(key.keyframe->length, 41u);

    // The difference flag replaces the one array of 816 by two of 408, and without the silent flag
    // a third one of 408 follows for the quadrature signal.
    EXPECT_EQ(block(kDifference, kStart + 4080, kPilotAndRds + kZeros408 + kZeros408 + kZeros408).status,
              BlockStatus::Decoded);
    // The decoder expected kStart + 6120, so one block of 2040 is missing.
    DecodedBlock gap = block(kSilent, kStart + 8160, kPilotAndRds + kZeros816);
    EXPECT_EQ(gap.status, BlockStatus::WaitingForKeyframe);
    EXPECT_EQ(gap.lostSamples, 2040u);
    // This block follows the previous one without a gap; the earlier loss still holds it back.
    EXPECT_EQ(block(kSilent, kStart + 10200, kPilotAndRds + kZeros816).status, BlockStatus::WaitingForKeyframe);
    EXPECT_EQ(block(kKeyframe | kSilent, kStart + 12240, keyframe(3, 320) + kPilotAndRds + kZeros816).status,
              BlockStatus::Decoded);
}

TEST(StreamDecoder, MalformedPacketsStopTheAudioUntilAKeyframe)
{
    Sequence stream(0);
    const auto next = [&](int format, uint8_t flags, const Bytes& payload) { return stream.next(format, flags, payload); };
    ASSERT_EQ(next(3, kKeyframe | kSilent, keyframe(3, 320) + kPilotAndRds + kZeros816).status, BlockStatus::Decoded);
    // One byte is left over after the coded array, which makes the whole block malformed even
    // though the array itself is complete.
    const DecodedBlock extra = next(3, kSilent, kPilotAndRds + kZeros816 + Bytes{0});
    EXPECT_EQ(extra.status, BlockStatus::Malformed);
    EXPECT_EQ(extra.message, "payload longer than its coded arrays");
    // Well formed and in sequence, but the codec state was given up with the malformed block
    // before it.
    EXPECT_EQ(next(3, kSilent, kPilotAndRds + kZeros816).status, BlockStatus::WaitingForKeyframe);
    ASSERT_EQ(next(3, kKeyframe | kSilent, keyframe(3, 320) + kPilotAndRds + kZeros816).status, BlockStatus::Decoded);
    // The last byte of the coded array is missing.
    EXPECT_EQ(next(3, kSilent, kPilotAndRds + Bytes(kZeros816.begin(), kZeros816.end() - 1)).status,
              BlockStatus::Malformed);
    // A format 3 keyframe block with these zero flags needs 41 bytes, more than the 30 given.
    EXPECT_EQ(next(3, kKeyframe, Bytes(30, 0)).status, BlockStatus::Malformed);
    // The same format decodes with a bit rate of 320 in the next test, so the 800 is what gets
    // refused.
    EXPECT_EQ(next(0, kKeyframe | kSilent, keyframe(0, 800) + kPilotAndRds + legacyZeros816()).status,
              BlockStatus::Malformed)
        << "a legacy bit rate beyond the legacy coder";
}

TEST(StreamDecoder, EveryStreamFormatAndAFormatSwitch)
{
    Sequence stream(1000);
    const auto next = [&](int format, uint8_t flags, const Bytes& payload) { return stream.next(format, flags, payload); };
    EXPECT_EQ(next(1, kKeyframe | kDifference, keyframe(1, 400) + kPilotAndRds + kZeros408ThreeBit + kZeros408ThreeBit +
                                                   kZeros408ThreeBit)
                  .status,
              BlockStatus::Decoded);
    EXPECT_EQ(next(2, kSilent | kDifference, kPilotAndRds + kZeros408ThreeBit + kZeros408ThreeBit).status,
              BlockStatus::Decoded)
        << "formats 1 and 2 share one codec";
    // Format 3 cannot go on from the state of formats 1 and 2, so a change of codec needs a
    // keyframe even without a loss.
    EXPECT_EQ(next(3, kSilent, kPilotAndRds + kZeros816).status, BlockStatus::WaitingForKeyframe);
    const Bytes legacyQuadrature{0x0F, 0xFF, 0xDF, 0xF7, 0xEF, 0x00};
    // The silent flag is not set, so the quadrature array comes after the 816 audio indices.
    const DecodedBlock legacy = next(0, kKeyframe, keyframe(0, 320) + kPilotAndRds + legacyZeros816() + legacyQuadrature);
    ASSERT_EQ(legacy.status, BlockStatus::Decoded) << legacy.message;
    EXPECT_EQ(legacy.audio.quadrature, std::vector<double>(408, 0.0));
}

// A keyframe with a history and zero indices: every sample is the prediction
// from the history, the block energy is the sum of their squares in the
// codec's own arithmetic, and two decoders agree to the bit.
TEST(StreamDecoder, ReconstructionFromAHistoryIsDeterministic)
{
    for (int format : {1, 3}) {
        const Bytes zeros = format == 3 ? kZeros816 : Bytes{0x00, 0xE1, 0xFF, 0x9F, 0xCF, 0x8C};
        // The history runs 150, 152, 154 and so on, the same for both channels; power is 30 and
        // scale 60.
        const Bytes packet = header(format, kKeyframe | kSilent, 0) + keyframe(format, 320, 150, 2, 30, 60) + kPilotAndRds + zeros;
        StreamDecoder a;
        StreamDecoder b;
        const DecodedBlock x = a.decode(packet);
        const DecodedBlock y = b.decode(packet);
        ASSERT_EQ(x.status, BlockStatus::Decoded) << format << ": " << x.message;
        // Compared for exact equality on purpose: two decoders with the same input may not differ
        // even in the last bit.
        EXPECT_EQ(x.audio.left, y.audio.left);
        EXPECT_EQ(x.audio.energy, y.audio.energy);
        EXPECT_NE(x.audio.left[0], 0.0) << "predicted from the restored history";
        EXPECT_EQ(x.audio.left, x.audio.right);
        // Summed in the codec's order, left channel before right, since rounding depends on it.
        // Format 3 squares and adds in float; format 1 squares and adds in double and rounds to
        // float after each sample.
        float energy = 0.0f;
        for (const auto* channel : {&x.audio.left, &x.audio.right})
            for (double v : *channel)
                energy = format == 3 ? energy + static_cast<float>(v) * static_cast<float>(v)
                                     : static_cast<float>(static_cast<double>(energy) + v * v);
        EXPECT_NEAR(x.audio.energy, energy, energy * 1e-6f);
    }
}

// Lost blocks are silence of their length, so the audio stays on the source's
// time line; a counter jump no lost packets can make (a wrap backwards, a
// stray datagram) fills nothing rather than gigabytes.
TEST(DecodedAudio, GapsAreFilledOnlyAsFarAsARealStreamCanLose)
{
    struct Case {
        uint32_t lost;
        std::size_t grows; // at 38400 Hz, a block of 408 samples that waits for a keyframe
    };
    // Lost sample periods become a fifth as many samples: 2040 give 408. The limit is 1920000
    // periods, or 384000 samples, ten seconds at 38400 Hz; one period more and nothing is filled.
    // The waiting block adds its own 408 samples in each case.
    const Case cases[] = {
        {0, 408}, {2040, 408 + 408}, {1920000, 408 + 384000}, {1920001, 408}, {0xFFFFF000, 408},
    };
    for (const Case& c : cases) {
        test_decoder::DecodedAudio audio;
        DecodedBlock block;
        block.status = BlockStatus::WaitingForKeyframe;
        block.n = 408;
        block.lostSamples = c.lost;
        audio.append(block, 38400);
        EXPECT_EQ(audio.size(), c.grows) << c.lost;
    }
}

} // namespace
