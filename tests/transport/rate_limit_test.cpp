#include "tests/transport/sender_fixture.h"
#include "tools/test_receiver/stream_reassembler.h"
#include "transport/rate_limit.h"

#include <gtest/gtest.h>

namespace {

// Connects the sender to the receiver and sets the limit; returns once no
// packet of the set-up is still on its way.
void connectAndLimit(SenderFixture& f, test_receiver::UdpReceiver& receiver, int32_t bytesPerSecond)
{
    f.addDestination("127.0.0.1", receiver.port());
    ASSERT_TRUE(f.sendUntilReceived(receiver, 1));
    f.config.stream.rateLimit = BitsPerSecond{bytesPerSecond * 8};
    std::this_thread::sleep_for(300ms);
}

// Connects the sender, then sends groups of four data and four redundancy
// packets under a limit of 10000 bytes per second; before: the datagrams of
// the set-up.
void limitGroupsOfFour(SenderFixture& f, test_receiver::UdpReceiver& receiver, std::size_t& before)
{
    f.addDestination("127.0.0.1", receiver.port());
    ASSERT_TRUE(f.sendUntilReceived(receiver, 1));
    std::this_thread::sleep_for(300ms); // a packet still in flight would spoil the count
    before = receiver.size();
    f.config.stream.redundancyDelay = 4;
    f.config.stream.redundancyOverhead = 4;
    f.config.stream.rateLimit = BitsPerSecond{10000 * 8};
}

} // namespace

TEST(RateLimit, DropAllowance)
{
    EXPECT_EQ(rate_limit::dropAllowanceMs(4, 320, 192000, 55000), 97);
    EXPECT_EQ(rate_limit::dropAllowanceMs(0, 320, 192000, 55000), 50);
    EXPECT_EQ(rate_limit::transmitTime(1000, 20000), 50'000'000);
}

TEST(RateLimit, DropRule)
{
    const int64_t queued = 1'000'000'000;
    // 5500 bytes at 55000 B/s take 100 ms: later than 97 ms after the newest packet.
    EXPECT_TRUE(rate_limit::mustDropLowPriority(queued, 5500, queued, 97, 55000));
    EXPECT_FALSE(rate_limit::mustDropLowPriority(queued, 5335, queued, 97, 55000));
    EXPECT_FALSE(rate_limit::mustDropLowPriority(queued + 50'000'000, 2500, queued, 97, 55000));
    EXPECT_TRUE(rate_limit::mustDropLowPriority(queued + 50'000'000, 2700, queued, 97, 55000));
}

TEST(RateLimit, SwitchingIsReportedOnceEachWay)
{
    // Declared before the sender, so that the sender stops first: the port
    // is not handed to another test while this one's packets are on their way.
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    f.addDestination("127.0.0.1", receiver.port());
    ASSERT_TRUE(f.sendUntilReceived(receiver, 1));
    f.config.stream.rateLimit = BitsPerSecond{440000};
    ASSERT_TRUE(f.sendUntilReceived(receiver, receiver.size() + 3));
    EXPECT_TRUE(f.messages.waitForLog("Enabling rate limiter: max 55000 bytes per second"));
    f.config.stream.rateLimit = BitsPerSecond{0};
    ASSERT_TRUE(f.sendUntilReceived(receiver, receiver.size() + 3));
    EXPECT_TRUE(f.messages.waitForLog("Rate limiter disabled"));
    EXPECT_EQ(f.messages.logCount("Enabling rate limiter"), 1u);
    EXPECT_EQ(f.messages.logCount("Rate limiter disabled"), 1u);
}

TEST(RateLimit, PacesPacketsAtTheLimit)
{
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    ASSERT_NO_FATAL_FAILURE(connectAndLimit(f, receiver, 20000));
    // One packet under the limit restarts the pacing from its departure: an
    // idle queue would otherwise let a burst catch up with the clock first.
    const std::size_t primed = receiver.size() + 1;
    const auto paced = std::chrono::steady_clock::now();
    f.writeNumbered();
    ASSERT_TRUE(receiver.waitFor(primed, 20s));
    const std::size_t before = receiver.size();
    const std::vector<uint8_t> payload(1000 - 10, 0x11);
    for (int i = 0; i < 7; ++i)
        f.writePayload(payload, payload.size());
    ASSERT_TRUE(receiver.waitFor(before + 7, 20s));
    // 1000-byte packets at 20000 bytes per second: packet k has a slot no
    // earlier than k * 50 ms after the pacing started. The slots are on an
    // absolute clock, so a packet that a busy machine sent late does not push
    // back the next one: two arrivals may be closer than 50 ms, but no packet
    // arrives before its slot, however loaded the machine.
    // Told apart by size and content from a set-up packet that a busy machine
    // sent late, and from a stray datagram of another test process that a
    // reused port number can bring in.
    const auto ours = [&receiver] {
        std::vector<std::chrono::steady_clock::time_point> arrivals;
        for (const auto& datagram : receiver.datagrams())
            if (datagram.bytes.size() == 1000 && datagram.bytes.back() == 0x11) arrivals.push_back(datagram.arrival);
        return arrivals;
    };
    auto arrivals = ours();
    while (arrivals.size() < 7 && receiver.waitFor(receiver.size() + 1, 20s)) arrivals = ours();
    ASSERT_EQ(arrivals.size(), 7u);
    for (std::size_t k = 1; k < 7; ++k) EXPECT_GE(arrivals[k] - paced, k * 50ms) << "packet " << k;
}

TEST(RateLimit, OnlyRedundancyPacketsAreDropped)
{
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    std::size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(limitGroupsOfFour(f, receiver, before));

    const std::vector<uint8_t> payload(1000 - 10, 0x22);
    // Six groups at once: far more than 10000 bytes per second carry in time.
    for (int i = 0; i < 4 * 6; ++i) f.writePayload(payload, 1000 - 10);
    ASSERT_TRUE(receiver.waitFor(before + 24, 30s));
    std::this_thread::sleep_for(1500ms);
    // One more group of small packets at a pace the limit carries: its
    // redundancy packets leave, and the drops are reported.
    for (int i = 0; i < 4; ++i) {
        f.writePayload(payload, 200 - 10);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(f.messages.waitForLog("Bit rate exceeded - rate limiter dropped"));

    // The set-up's small packets are told apart by size: one that a busy
    // machine sent late must not count.
    std::size_t data = 0, redundancy = 0;
    const auto arrived = [&] {
        data = redundancy = 0;
        for (const auto& datagram : receiver.datagrams()) {
            if (datagram.bytes[1] & 0x80) ++redundancy;
            else if (datagram.bytes.size() >= 200) ++data;
        }
        return data >= 28 && redundancy > 0;
    };
    for (int wait = 0; wait < 200 && !arrived(); ++wait) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(data, 28u) << "data packets are never dropped";
    EXPECT_LT(redundancy, 28u);
    EXPECT_GT(redundancy, 0u);
}

// The drops of a report held back within its minute are told when the
// sender goes: the counts told add up to every redundancy packet that did
// not leave.
TEST(RateLimit, EveryDroppedPacketIsTold)
{
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    std::size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(limitGroupsOfFour(f, receiver, before));

    const std::vector<uint8_t> payload(1000 - 10, 0x22);
    // Two rounds of six groups at once, each followed by a group at a pace the
    // limit carries, which brings the report: the second within the minute.
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 4 * 6; ++i) f.writePayload(payload, 1000 - 10);
        ASSERT_TRUE(receiver.waitFor(before + 28 * static_cast<std::size_t>(round) - 4, 30s));
        for (int i = 0; i < 4; ++i) {
            f.writePayload(payload, 200 - 10);
            std::this_thread::sleep_for(100ms);
        }
    }
    // A last group with no limit: nothing is dropped, and its redundancy
    // packets, told apart by size, are the last to leave.
    f.config.stream.rateLimit = BitsPerSecond{0};
    for (int i = 0; i < 4; ++i) f.writePayload(payload, 300 - 10);
    std::size_t redundancy = 0;
    const auto lastGroupSent = [&] {
        std::size_t last = 0;
        redundancy = 0;
        for (const auto& datagram : receiver.datagrams()) {
            if (!(datagram.bytes[1] & 0x80)) continue;
            ++redundancy;
            if (datagram.bytes.size() > 250 && datagram.bytes.size() < 500) ++last;
        }
        return last == 4;
    };
    for (int wait = 0; wait < 300 && !lastGroupSent(); ++wait) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(lastGroupSent());

    f.sender.reset();
    f.config.getLogger().log(1, TarvoLogger::LogLevel::Info, "sender gone");
    ASSERT_TRUE(f.messages.waitForLog("sender gone"));
    int64_t told = 0;
    std::size_t reports = 0;
    const std::string report = "Bit rate exceeded - rate limiter dropped ";
    for (const std::string& text : f.messages.logTexts())
        if (text.starts_with(report)) {
            told += std::stoll(text.substr(report.size()));
            ++reports;
        }
    EXPECT_GE(reports, 2u) << "the second round's report was held back and told at the end";
    EXPECT_EQ(told + static_cast<int64_t>(redundancy), 2 * 7 * 4 + 4);
}

TEST(RateLimit, FullQueueRefusesWithoutBlocking)
{
    const auto start = std::chrono::steady_clock::now();
    {
        SenderFixture f;
        // 800 bytes per second: a 74-byte packet every 92.5 ms, while the
        // writes come at once. Twice the queue's 256 packets fill it even
        // when a loaded machine lets the writes take many seconds.
        f.config.stream.rateLimit = BitsPerSecond{800 * 8};
        for (int i = 0; i < 512; ++i) f.writeNumbered();
        EXPECT_TRUE(f.messages.waitForLog("Could not put packet of 74 bytes in buffer - rate limiter buffer full!"));
    }
    // Waiting for the queue would take 47 s; the bound leaves a loaded machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "a stop with a full queue does not wait for it";
}

TEST(RateLimit, PacingTimeFarAheadIsReportedAndRestarted)
{
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    // 1000 bytes per second: a 1000-byte packet sets the pacing time a second
    // ahead, which small packets at a real stream's limit only meet after a
    // clock jump.
    ASSERT_NO_FATAL_FAILURE(connectAndLimit(f, receiver, 1000));
    const std::vector<uint8_t> payload(1000 - 10, 0x33);
    // Writes one packet and waits for it.
    const auto sendOne = [&] {
        const std::size_t expected = receiver.size() + 1;
        f.writePayload(payload, payload.size());
        return receiver.waitFor(expected, 20s);
    };
    ASSERT_TRUE(sendOne());
    // The packet of the pass that restarts the pacing leaves, and the queue
    // keeps working after it.
    ASSERT_TRUE(sendOne());
    EXPECT_TRUE(f.messages.waitForLog("Unexpected clock value (NTP sync?), offset "));
    EXPECT_EQ(f.messages.guiCount("Unexpected clock value (NTP sync?), offset "), 1u);
    EXPECT_TRUE(sendOne());
}
