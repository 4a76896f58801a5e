/*
 * Writes data packets through a FramerFixture and checks the redundancy packets that come out
 * behind a group, down to single bytes. The helpers read counter, index and k back out of a
 * packet's bit string, so the tests compare what was sent and not the framer's state. Data and
 * redundancy packets land in one list in sending order, so the number and order of write() and
 * setRedundancy() calls decides which index holds what. The last two tests turn to the sample
 * counter and to the size limit of a data packet.
 */
#include "tests/transport/framer_fixture.h"
#include "transport/fec/redundancy_group.h"

#include <gtest/gtest.h>

namespace {

// A field of the header's bit string, which starts with bit 7 of byte 1.
uint32_t stringField(const std::vector<uint8_t>& packet, int firstBit, int width)
{
    // The most significant bit comes first: string bit 20 is in packet[1 + 20 / 8] = packet[3] at
    // shift 7 - 20 % 8 = 3. A width above 32 would push the first bits out of value.
    uint32_t value = 0;
    for (int bit = firstBit; bit < firstBit + width; ++bit)
        value = (value << 1) | ((packet[1 + bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

// Format 3 with the peak flag set: the counter starts at bit 20 of the string,
// the sample count at bit 52.
uint32_t counterOf(const std::vector<uint8_t>& dataPacket) { return stringField(dataPacket, 20, 32); }
// These bits, 52 to 67, end the header, which so takes 1 + 9 = 10 bytes; hence the "- 10" wherever
// a test aims at a packet length.
uint32_t countOf(const std::vector<uint8_t>& dataPacket) { return stringField(dataPacket, 52, 16); }

// One bit stands before the counter, so it spreads over five bytes as 7 + 8 + 8 + 8 + 1 bits. In
// the header vector below, 0x89 & 0x7F = 0x09 gives 0x12000000 and the next bytes fill in
// 0x345678.
uint32_t redundancyCounter(const std::vector<uint8_t>& p)
{
    return (uint32_t(p[1] & 0x7F) << 25) | (uint32_t(p[2]) << 17) | (uint32_t(p[3]) << 9) | (uint32_t(p[4]) << 1) |
           (p[5] >> 7);
}

// Index and k are 8 bits wide and straddle a byte border too: 0x00, 0xA0, 0x02 in the vector give
// index 1 and k = 0x20 << 1 = 64.
int redundancyIndex(const std::vector<uint8_t>& p) { return ((p[7] & 0x7F) << 1) | (p[8] >> 7); }
int redundancyK(const std::vector<uint8_t>& p) { return ((p[8] & 0x7F) << 1) | (p[9] >> 7); }

} // namespace

TEST(RedundancyPacket, HeaderVector)
{
    uint8_t out[RedundancyGroup::kHeaderBytes];
    writeRedundancyHeader(out, 3, 0x12345678, 2040, 1, 64, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 11),
              (std::vector<uint8_t>{0x03, 0x89, 0x1A, 0x2B, 0x3C, 0x03, 0xFC, 0x00, 0xA0, 0x02, 0x00}));
}

TEST(RedundancyGroup, DefaultGroupFollowsEverySixtyFourthPacket)
{
    FramerFixture f(64, 4);
    for (int i = 0; i < 128; ++i) f.write(400 + i % 30);
    ASSERT_EQ(f.packets.size(), 128u + 8u);
    for (int group = 0; group < 2; ++group) {
        // A group takes 64 + 4 = 68 entries of the list, so the second one begins at 68.
        const std::size_t first = group * 68;
        for (int j = 0; j < 4; ++j) {
            const auto& p = f.packets[first + 64 + j];
            EXPECT_EQ(p.priority, TRP::Priority::Low);
            EXPECT_EQ(p.sampleCounter, -1);
            EXPECT_EQ(p.bytes.size(), 11u + 440u) << "block size: longest packet 439 rounded up to 440";
            EXPECT_EQ(redundancyIndex(p.bytes), j);
            EXPECT_EQ(redundancyK(p.bytes), 64);
            EXPECT_EQ(redundancyCounter(p.bytes), counterOf(f.packets[first].bytes));
        }
    }
    EXPECT_EQ(counterOf(f.packets[1].bytes), counterOf(f.packets[0].bytes) + 2040);
}

TEST(RedundancyGroup, PaddingCarriesItsOwnLength)
{
    // k = 2, m = 1: the one recovery block is the XOR of the two padded packets.
    FramerFixture f(2, 1);
    f.write(200 - 10);
    f.write(700 - 10);
    ASSERT_EQ(f.packets.size(), 3u);
    std::vector<uint8_t> a = f.packets[0].bytes, b = f.packets[1].bytes;
    ASSERT_EQ(a.size(), 200u);
    ASSERT_EQ(b.size(), 700u);
    // Blocks are filled up to a multiple of 8, here 704. Packet a gets 504 = 0x01F8 padding bytes,
    // which takes two length bytes and the mark 0x08 in byte 1; b gets 4, with one length byte and
    // the mark 0x04. The length bytes count as padding themselves.
    a.resize(704, 0);
    a[1] |= 0x08;
    a[702] = 0x01;
    a[703] = 0xF8;
    b.resize(704, 0);
    b[1] |= 0x04;
    b[703] = 4;
    const auto& recovery = f.packets[2].bytes;
    ASSERT_EQ(recovery.size(), 11u + 704u);
    for (std::size_t n = 0; n < 704; ++n) ASSERT_EQ(recovery[11 + n], a[n] ^ b[n]) << n;
}

TEST(RedundancyGroup, SingleBlockGroupsCopyThePaddedPacket)
{
    FramerFixture f(1, 3);
    f.write(1001 - 10);
    ASSERT_EQ(f.packets.size(), 4u);
    std::vector<uint8_t> padded = f.packets[0].bytes;
    // 1001 rounds up to 1008, which leaves 7 padding bytes.
    padded.resize(1008, 0);
    padded[1] |= 0x04;
    padded[1007] = 7;
    for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(std::vector<uint8_t>(f.packets[j].bytes.begin() + 11, f.packets[j].bytes.end()), padded);
}

TEST(RedundancyGroup, SwitchedOffMidGroupStartsAfresh)
{
    FramerFixture f(4, 2);
    f.write(100);
    f.write(100);
    // Two packets are waiting in the group here and get no redundancy. The next packet goes out
    // unprotected, so the new group starts at f.packets[3].
    f.setRedundancy(0, 0);
    f.write(100);
    f.setRedundancy(4, 2);
    for (int i = 0; i < 4; ++i) f.write(100);
    const auto redundancy = f.redundancyPackets();
    ASSERT_EQ(redundancy.size(), 2u);
    EXPECT_EQ(redundancyCounter(redundancy[0].bytes), counterOf(f.packets[3].bytes));
    EXPECT_EQ(redundancyK(redundancy[0].bytes), 4);
}

TEST(RedundancyGroup, LoweringKClosesTheGroupWithWhatItHolds)
{
    FramerFixture f(8, 2);
    for (int i = 0; i < 3; ++i) f.write(100);
    // Three packets already exceed the new k, but the group closes only with the next write. The
    // header must then say 4, the packets really held, and not 2.
    f.setRedundancy(2, 2);
    f.write(100);
    const auto redundancy = f.redundancyPackets();
    ASSERT_EQ(redundancy.size(), 2u);
    EXPECT_EQ(redundancyK(redundancy[0].bytes), 4);
}

TEST(RedundancyGroup, GroupsTheCodeCannotCoverSendNothing)
{
    // 200 + 100 blocks are more than the code can generate. The failure is shown once for the
    // group, not once for each of the 100 packets.
    FramerFixture tooMany(200, 100);
    for (int i = 0; i < 200; ++i) tooMany.write(50);
    EXPECT_TRUE(tooMany.redundancyPackets().empty());
    EXPECT_TRUE(tooMany.messages.waitForLog("Failed to generate data for redundant blocks"));
    EXPECT_EQ(tooMany.messages.guiCount("Failed to generate data for redundant blocks"), 1u);

    FramerFixture tooLong(2, 2);
    // The data packet itself fits, but its block grows to 4088 bytes, and the 11 header bytes make
    // that 4099.
    tooLong.write(4081 - 10);
    tooLong.write(100);
    EXPECT_EQ(tooLong.packets.size(), 2u);
    EXPECT_TRUE(tooLong.messages.waitForLog("Redundancy packet too large: 4099 bytes"));
}

// The whole 32-bit sample count advances the counter modulo 2^32 while a
// packet carries only its low 16 bits; a group keeps the counter of its first
// packet when the counter wraps inside it.
TEST(TrpSender, CounterWrapsModuloTwoToTheThirtySecond)
{
    FramerFixture f(4, 1);
    const auto write = [&](uint32_t sampleCount) {
        const std::vector<uint8_t> payload(40, 0x5A);
        f.framer->writePacket(payload.data(), 3, 40, sampleCount, false, false, false, true, false, 0, 0, 0.5f);
    };
    write(2040);
    const uint32_t first = counterOf(f.packets[0].bytes);
    // A packet carries the counter as it stood before its own samples, so this count shows up in
    // the next packet: first + 2040 + (0xFFFFFFFF - first - 2040) = 0xFFFFFFFF. Adding 0x12345 to
    // that wraps to 0x12344.
    write(0xFFFFFFFFu - first - 2040u);
    write(0x12345);
    write(2040);
    ASSERT_EQ(f.packets.size(), 5u);
    EXPECT_EQ(counterOf(f.packets[1].bytes), first + 2040u);
    EXPECT_EQ(counterOf(f.packets[2].bytes), 0xFFFFFFFFu);
    EXPECT_EQ(countOf(f.packets[2].bytes), 0x2345u);
    EXPECT_EQ(counterOf(f.packets[3].bytes), 0x12344u);
    EXPECT_EQ(redundancyCounter(f.packets[4].bytes), first);
}

TEST(TrpSender, PacketsAboveTheSlotAreNotSent)
{
    FramerFixture f(0, 0);
    // write() returns the framed length even for a packet that is refused, so only f.packets tells
    // the two calls apart.
    EXPECT_EQ(f.write(4095 - 10), 4095u);
    EXPECT_EQ(f.write(4096 - 10), 4096u);
    ASSERT_EQ(f.packets.size(), 1u);
    EXPECT_EQ(f.packets[0].bytes.size(), 4095u);
    EXPECT_TRUE(f.messages.waitForLog("Packet too large! 4096 bytes"));
}
