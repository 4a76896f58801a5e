// The test receiver meets whatever the network brings: redundancy packets that
// contradict their group or name no code are refused with a message, and the
// rest of the stream is still reassembled.

#include "tools/test_receiver/stream_reassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Data packets and redundancy packets share these two values; a redundancy packet names its group
// by the counter of the first data packet.
constexpr uint32_t kFirstCounter = 0x12345678;
constexpr uint32_t kSampleCount = 2040;

void putBits(std::vector<uint8_t>& bytes, std::size_t& position, uint32_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, ++position) {
        if (position / 8 >= bytes.size()) bytes.push_back(0);
        if ((value >> i) & 1u) bytes[position / 8] |= static_cast<uint8_t>(0x80u >> (position % 8));
    }
}

// Header for recovery block j of a group with k data and m recovery blocks. Format byte, marker
// bit, counter, sample count and three bytes make 81 bits, so the block starts at byte 11. Its
// content is filler and not a computed code, which suits tests that look at refusals rather than
// at rebuilt data.
std::vector<uint8_t> redundancyPacket(int j, int k, int m, std::size_t blockSize, uint8_t fill = 0x5A)
{
    std::vector<uint8_t> packet{3};
    std::size_t position = 8;
    putBits(packet, position, 1, 1);
    putBits(packet, position, kFirstCounter, 32);
    putBits(packet, position, kSampleCount, 16);
    putBits(packet, position, static_cast<uint32_t>(j), 8);
    putBits(packet, position, static_cast<uint32_t>(k), 8);
    putBits(packet, position, static_cast<uint32_t>(m), 8);
    packet.resize(11);
    packet.resize(11 + blockSize, fill);
    return packet;
}

// A stream format 1 data packet without stamp: 8 header bytes, then payload.
std::vector<uint8_t> dataPacket(uint32_t counter, std::size_t payload)
{
    std::vector<uint8_t> packet{1};
    std::size_t position = 8;
    putBits(packet, position, 0x02, 8);
    putBits(packet, position, counter, 32);
    putBits(packet, position, kSampleCount, 16);
    packet.resize(8 + payload, 0x11);
    return packet;
}

// The callback holds a pointer to this object, so it must not be copied or moved. The messages are
// declared first so that they exist before the reassembler and outlast it.
struct Collected {
    std::vector<std::string> messages;
    test_receiver::StreamReassembler stream{[this](const std::string& text) { messages.push_back(text); }};
};

// A group whose second recovery block contradicts the first: the second is
// refused and the group is judged by what its first announcement said.
TEST(MalformedStream, RefusesARecoveryBlockThatContradictsItsGroup)
{
    struct Case {
        const char* what;
        std::size_t dataPayload;
        int secondJ, secondM;
        std::size_t firstSize, secondSize;
        const char* message;
    };
    // The first size is that of the whole data packet, 8 header bytes and payload: 32 + 8 = 40 and
    // 3992 + 8 = 4000. In the first case j = 7 would be valid for m = 8, so the refusal comes from
    // the conflict with m = 2.
    const Case cases[] = {
        {"announced again with more recovery blocks", 32, 7, 8, 40, 40, "announced with k=2 m=2"},
        {"recovery block of another size", 3992, 1, 2, 4000, 8, "block 4000, now with k=2 m=2 block 8"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.what);
        Collected c;
        c.stream.add(dataPacket(kFirstCounter, bad.dataPayload));
        c.stream.add(redundancyPacket(0, 2, 2, bad.firstSize));
        c.stream.add(redundancyPacket(bad.secondJ, 2, bad.secondM, bad.secondSize));
        c.stream.finish();
        ASSERT_EQ(c.stream.refusedPackets(), 1u);
        EXPECT_NE(c.messages.at(0).find(bad.message), std::string::npos) << c.messages[0];
        ASSERT_EQ(c.stream.reports().size(), 1u);
        // The group keeps m = 2 and counts one recovery block; of its k = 2 data packets one was
        // added, so one is missing.
        EXPECT_EQ(c.stream.reports()[0].m, 2);
        EXPECT_EQ(c.stream.reports()[0].receivedRedundancy, 1);
        EXPECT_EQ(c.stream.reports()[0].missingData, 1);
    }
}

TEST(MalformedStream, RefusesCodesBeyondGf256AndIndicesBeyondM)
{
    struct Case {
        int j, k, m;
    };
    // The first three have k + m above 256 (300, 257 and 257), the fourth has j equal to m, and
    // the last has no data blocks.
    for (const Case& bad : {Case{99, 200, 100}, Case{254, 2, 255}, Case{0, 255, 2}, Case{2, 4, 2}, Case{0, 0, 4}}) {
        Collected c;
        c.stream.add(dataPacket(kFirstCounter, 32));
        c.stream.add(redundancyPacket(bad.j, bad.k, bad.m, 40));
        c.stream.finish();
        EXPECT_EQ(c.stream.refusedPackets(), 1u) << bad.j << " " << bad.k << " " << bad.m;
        // A refused first announcement must not open a group, while the data packet that came
        // before it is kept.
        EXPECT_TRUE(c.stream.reports().empty());
        EXPECT_EQ(c.stream.dataPackets().size(), 1u);
    }
}

TEST(MalformedStream, CarriesOnWithTheNextGroupAfterARefusal)
{
    Collected c;
    const std::vector<uint8_t> first = dataPacket(kFirstCounter, 32);
    c.stream.add(first);
    c.stream.add(redundancyPacket(0, 1, 2, 40));
    // Index 5 is beyond m = 2.
    c.stream.add(redundancyPacket(5, 1, 2, 40));
    // Contradicts the group in both m and block size.
    c.stream.add(redundancyPacket(0, 1, 3, 16));
    c.stream.add(dataPacket(kFirstCounter + kSampleCount, 32));
    c.stream.finish();
    EXPECT_EQ(c.stream.refusedPackets(), 2u);
    EXPECT_EQ(c.stream.dataPackets().size(), 2u);
    // The second data packet has no redundancy packet and thus no report. The group with k = 1 has
    // its one data packet, so it is complete despite the two refusals.
    ASSERT_EQ(c.stream.reports().size(), 1u);
    EXPECT_EQ(c.stream.reports()[0].outcome, test_receiver::GroupOutcome::Complete);
}

} // namespace
