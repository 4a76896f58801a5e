// Data packet headers, keyframe blocks and RDS sections from the stream format's
// worked examples.

#include "tools/test_decoder/data_packet.h"
#include "tools/test_decoder/keyframe_block.h"
#include "tools/test_decoder/rds_section.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using test_decoder::DataPacket;

// Expected fields of one header. An empty stamp or peak means that the parser must report none,
// not zero.
struct Header {
    const char* name;
    std::vector<uint8_t> bytes;
    int format;
    bool keyframe, difference, silent, soundCard;
    std::optional<std::pair<uint32_t, uint32_t>> stamp;
    std::optional<uint32_t> peak;
    uint32_t counter;
    uint32_t count;
};

TEST(PacketSections, DataPacketHeaders)
{
    // The fields are packed without byte alignment. Format 0 has 7 flag bits, so its counter
    // starts in the last bit of 0x53: that 1 and the 0001001 of 0x13 make 0x89. In format 3 one
    // bit tells whether 11 bits of peak level follow: 0xC0 0x08 is a 1 and then 10000000000, which
    // is 1024.
    const std::vector<Header> headers{
        {"format 0", {0x00, 0x53, 0x13, 0x57, 0x9B, 0xDE, 0x0F, 0xF0}, 0, true, false, true, true, {}, {}, 0x89ABCDEF, 2040},
        {"format 1", {0x01, 0x22, 0x89, 0xAB, 0xCD, 0xEF, 0x07, 0xF8}, 1, false, true, false, true, {}, {}, 0x89ABCDEF, 2040},
        {"format 2 stamped",
         {0x02, 0x73, 0x91, 0xA2, 0x80, 0x32, 0x3C, 0x4D, 0x5E, 0x6F, 0x78, 0x3F, 0xC0},
         2, true, true, true, true, std::pair<uint32_t, uint32_t>{74565, 1607}, {}, 0x89ABCDEF, 2040},
        {"format 3 peak", {0x03, 0x42, 0xC0, 0x08, 0x9A, 0xBC, 0xDE, 0xF0, 0x7F, 0x80}, 3, true, false, false, true, {}, 1024u,
         0x89ABCDEF, 2040},
        {"format 3 full peak", {0x03, 0x02, 0x44, 0xD5, 0xE6, 0xF7, 0x83, 0xFC, 0x00}, 3, false, false, false, true, {}, {},
         0x89ABCDEF, 2040},
        {"format 3 everything",
         {0x03, 0x73, 0xA8, 0xBF, 0x83, 0xFB, 0xDC, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0xA2, 0x80},
         3, true, true, true, true, std::pair<uint32_t, uint32_t>{86399, 32635}, 1u, 0xFFFFFFFF, 0x2345},
    };
    for (const Header& h : headers) {
        std::vector<uint8_t> packet = h.bytes;
        // The header is padded to a whole byte, so the payload must begin at headerLength. In
        // format 0, 63 bits fill 8 bytes.
        packet.push_back(0xAB); // one payload byte
        const std::optional<DataPacket> p = test_decoder::parseDataPacket(packet);
        ASSERT_TRUE(p) << h.name;
        EXPECT_EQ(p->format, h.format) << h.name;
        EXPECT_EQ(p->keyframe, h.keyframe) << h.name;
        EXPECT_EQ(p->difference, h.difference) << h.name;
        EXPECT_EQ(p->quadratureSilent, h.silent) << h.name;
        EXPECT_EQ(p->soundCard, h.soundCard) << h.name;
        // Both sides must agree on the presence of a stamp before the one in the packet is read.
        ASSERT_EQ(p->stamp.has_value(), h.stamp.has_value()) << h.name;
        if (h.stamp) {
            EXPECT_EQ(std::pair(p->stamp->code, p->stamp->offsetField), *h.stamp) << h.name;
        }
        EXPECT_EQ(p->peakLevel, h.peak) << h.name;
        EXPECT_EQ(p->sampleCounter, h.counter) << h.name;
        EXPECT_EQ(p->sampleCount, h.count) << h.name;
        EXPECT_EQ(p->headerLength, h.bytes.size()) << h.name;
        ASSERT_EQ(p->payload.size(), 1u) << h.name;
        EXPECT_EQ(p->payload[0], 0xAB) << h.name;
        // One byte less than the header cuts into its last field, the sample count, and the parser
        // must refuse it.
        packet.resize(h.bytes.size() - 1);
        EXPECT_FALSE(test_decoder::parseDataPacket(packet)) << h.name << " cut short";
    }
    // The top bit of the second byte, set in 0x89, marks redundancy in format 3.
    EXPECT_FALSE(test_decoder::parseDataPacket(std::vector<uint8_t>{0x03, 0x89, 0x1A})) << "redundancy packet";
}

// Channel 0 gets the values 0, 1, 2 and so on, channel 1 gets 100, 101, 102, so a parsed value
// tells which position it was read from. A field of 18 bytes is 16 of history, power and scale;
// one of 14 holds 12 of history. The tail carries the optional parts.
std::vector<uint8_t> keyframeBytes(uint8_t flags, std::size_t field, std::vector<uint8_t> tail = {})
{
    std::vector<uint8_t> bytes{0xE5, 0x40, 0x03, 0x20, flags};
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < field; ++i) bytes.push_back(static_cast<uint8_t>(c * 100 + i));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(PacketSections, KeyframeBlocks)
{
    std::string error;
    // Length 5 + 2 * 18 = 41, and the rate bytes 0x03 0x20 are 800.
    const auto full = test_decoder::parseKeyframe(keyframeBytes(0x80, 18), 1, error);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(full->length, 41u);
    EXPECT_EQ(full->bitRate, 800u);
    EXPECT_EQ(full->pilotLevel, 0xE5);
    EXPECT_TRUE(full->rdsOnCosine);
    EXPECT_EQ(full->channels[1].history[15], 115);
    EXPECT_EQ(full->channels[1].power, 116);
    EXPECT_EQ(full->channels[1].scale, 117);

    // Format 3 uses 12 history bytes, but without the short-field flag the field still spans 18,
    // so power stays at position 16.
    const auto stale = test_decoder::parseKeyframe(keyframeBytes(0x00, 18), 3, error);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->length, 41u);
    EXPECT_EQ(stale->channels[0].historyCount, 12);
    EXPECT_EQ(stale->channels[0].power, 16) << "positions 12 to 15 are skipped";

    // Flag 0x40 shortens the fields and 0x20 adds a noise code and a two-byte maximum rate, high
    // byte first: 5 + 2 * 14 + 3 = 36 bytes.
    const auto plusVbr = test_decoder::parseKeyframe(keyframeBytes(0x60, 14, {80, 0x01, 0x00}), 3, error);
    ASSERT_TRUE(plusVbr) << error;
    EXPECT_EQ(plusVbr->length, 36u);
    EXPECT_TRUE(plusVbr->shortFields);
    EXPECT_TRUE(plusVbr->vbr);
    EXPECT_EQ(test_decoder::noiseLevelFromCode(plusVbr->noiseCode), 256);
    EXPECT_EQ(plusVbr->maxRate, 256u);
    EXPECT_EQ(plusVbr->channels[1].scale, 113);

    // Flag 0x10 adds a two-byte length, low byte first, and that many bytes: 5 + 28 + 2 + 3 = 38.
    // The trailing 0xEE belongs to what follows the block and must not be counted.
    const auto aux = test_decoder::parseKeyframe(keyframeBytes(0x50, 14, {3, 0, 7, 8, 9, 0xEE}), 3, error);
    ASSERT_TRUE(aux) << error;
    EXPECT_EQ(aux->length, 38u);
    EXPECT_EQ(aux->aux, (std::vector<uint8_t>{7, 8, 9}));

    EXPECT_FALSE(test_decoder::parseKeyframe(keyframeBytes(0x40, 14), 1, error)) << "short fields hold 12 history bytes";
    // The maximum rate lacks its second byte.
    EXPECT_FALSE(test_decoder::parseKeyframe(keyframeBytes(0x60, 14, {80, 1}), 3, error));
    // Low byte first, 0x01 0x04 is 1025, one more than allowed.
    EXPECT_FALSE(test_decoder::parseKeyframe(keyframeBytes(0x10, 18, {0x01, 0x04}), 3, error)) << "aux over 1024";
}

TEST(PacketSections, NoiseCodesOfTheOptionValues)
{
    // The two lists run in parallel. Up to 32 the code is the level itself; above that the levels
    // rise faster than the codes, so that 256 is reached at code 80.
    const int levels[] = {256, 192, 128, 96, 80, 64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1};
    const int codes[] = {80, 72, 64, 56, 52, 48, 40, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(test_decoder::noiseLevelFromCode(static_cast<uint8_t>(codes[i])), levels[i]);
}

TEST(PacketSections, RdsSections)
{
    // In 0x89 the top bit means pending and the low bits count 9 bits, which take two bytes after
    // the two of clock phase. The length is therefore 5, and 0x77 is left for the next section.
    const auto nine = test_decoder::parseRdsSection(std::vector<uint8_t>{0x89, 0x12, 0x34, 0xFF, 0x80, 0x77});
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->length, 5u);
    EXPECT_EQ(nine->bits, std::vector<uint8_t>(9, 1));
    EXPECT_TRUE(nine->pending);
    EXPECT_FALSE(nine->boundary);
    EXPECT_EQ(nine->clockPhase, 0x1234);

    // With a count of zero the section ends after the clock phase; 0x40 is the boundary flag.
    const auto silent = test_decoder::parseRdsSection(std::vector<uint8_t>{0x40, 0x00, 0x10});
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->length, 3u);
    EXPECT_TRUE(silent->bits.empty());
    EXPECT_TRUE(silent->boundary);

    // Twelve bits, high bit first: the whole of 0xA5 and the upper half of 0x30.
    const auto mixed = test_decoder::parseRdsSection(std::vector<uint8_t>{0x0C, 0, 0, 0xA5, 0x30});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->bits, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1}));
    // Thirteen bits need two bytes, but one is there.
    EXPECT_FALSE(test_decoder::parseRdsSection(std::vector<uint8_t>{0x0D, 0, 0, 0xA5}));
}

} // namespace
