#include "tests/transport/sender_fixture.h"
#include "tools/test_receiver/packet_unprotect.h"
#include "tools/test_receiver/stream_reassembler.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const char* const kFirstKey = "0f0e0d0c0b0a09080706050403020100";
const char* const kSecondKey = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";

uint32_t numberOf(const std::vector<uint8_t>& dataPacket)
{
    // Format 3 with the peak flag: a 10-byte header, then the numbered payload.
    uint32_t number = 0;
    std::memcpy(&number, dataPacket.data() + 10, sizeof number);
    return number;
}

} // namespace

// The whole path on loopback: framing, redundancy, queue, protection, UDP; the
// receiver decrypts, checks the CRC and rebuilds the datagrams that are
// dropped on their way in.
TEST(ProtectedStream, ReceiverRebuildsDroppedPacketsUnderEachKey)
{
    SenderFixture f;
    f.config.stream.redundancyDelay = 8;
    f.config.stream.redundancyOverhead = 3;
    f.config.stream.pendingKeyText.set(kFirstKey);
    f.config.stream.protectStream = true;
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    f.addDestination("127.0.0.1", receiver.port());
    ASSERT_TRUE(f.sendUntilReceived(receiver, 1));
    // The group that was open when the destination came in reached it only in
    // part; the checked packets start in a group sent whole.
    const uint32_t firstNumber = f.nextNumber + 8;
    const std::size_t start = receiver.size();
    for (int i = 0; i < 8 * 10; ++i) f.writeNumbered();
    ASSERT_TRUE(receiver.waitFor(start + 8 * 10 + 3 * 10, 20s));
    std::this_thread::sleep_for(300ms); // let stragglers of the first key arrive
    // A new key applies from the next packet on.
    const std::size_t switchedAt = receiver.size();
    f.config.stream.pendingKeyText.set(kSecondKey);
    for (int i = 0; i < 8 * 10; ++i) f.writeNumbered();
    // Two more groups, so that every checked packet's group has closed.
    const uint32_t lastChecked = f.nextNumber;
    for (int i = 0; i < 8 * 2; ++i) f.writeNumbered();
    ASSERT_TRUE(receiver.waitFor(switchedAt + 8 * 12 + 3 * 12, 20s));

    const auto first = test_receiver::parseKey(kFirstKey);
    const auto second = test_receiver::parseKey(kSecondKey);
    test_receiver::StreamReassembler stream;
    const auto datagrams = receiver.datagrams();
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const auto& key = i < switchedAt ? *first : *second;
        const auto packet = test_receiver::unprotect(datagrams[i].bytes, key);
        ASSERT_TRUE(packet) << "datagram " << i << " fails its CRC under its key";
        if (i % 7 == 3 || i % 13 == 5) {
            ++dropped; // lost on the way: at most 2 of every 11 packets
            continue;
        }
        stream.add(*packet);
    }
    stream.finish();
    ASSERT_GT(dropped, 0u);
    std::set<uint32_t> numbers;
    for (const auto& [counter, packet] : stream.dataPackets()) numbers.insert(numberOf(packet));
    for (uint32_t n = firstNumber; n < lastChecked; ++n) EXPECT_TRUE(numbers.count(n)) << "data packet " << n;
    EXPECT_GT(stream.rebuiltCounters().size(), 0u);
}
