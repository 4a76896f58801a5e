/*
 * Runs a sender against UDP receivers on loopback and checks what arrives and what is logged when
 * destinations are added, bound to an adapter, erased or left unresolved. A typical test queues
 * its changes, then keeps sending until a receiver holds enough datagrams or waits for a log text,
 * and only then checks. The changes take effect later on the sender's thread, so a check straight
 * after a call would race with it.
 */
#include "tests/transport/sender_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace {

// Whether the machine can send to ::1 at all (some containers have no IPv6).
bool ipv6LoopbackWorks()
{
    const int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (probe < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // A socket can often be opened even where ::1 is not assigned, so only the bind settles it.
    // Port 0 lets the system pick a free port.
    const bool ok = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
}

} // namespace

TEST(Destinations, Ipv4LoopbackWithVoiceClass)
{
    // Declared before the sender, so that the sender stops first: the port
    // is not handed to another test while this one's packets are on their way.
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    ASSERT_TRUE(receiver.ok());
    f.addDestination("127.0.0.1", receiver.port());
    ASSERT_TRUE(f.sendUntilReceived(receiver, 5));
    const auto datagrams = receiver.datagrams();
    EXPECT_EQ(datagrams[0].trafficClass, 0xE0);
    EXPECT_EQ(datagrams[0].source, "127.0.0.1");
    EXPECT_TRUE(f.messages.waitForLog("Adding 127.0.0.1:" + std::to_string(receiver.port()) +
                                      " to destinations list with interface"));
}

TEST(Destinations, Ipv6Loopback)
{
    if (!ipv6LoopbackWorks()) GTEST_SKIP() << "::1 is not available";
    test_receiver::UdpReceiver receiver("::1", 0);
    SenderFixture f;
    ASSERT_TRUE(receiver.ok());
    f.addDestination("::1", receiver.port());
    ASSERT_TRUE(f.sendUntilReceived(receiver, 5));
    EXPECT_EQ(receiver.datagrams()[0].trafficClass, 0xE0);
}

TEST(Destinations, BroadcastOnLoopback)
{
    test_receiver::UdpReceiver receiver("0.0.0.0", 0);
    ASSERT_TRUE(receiver.ok());
    SenderFixture f;
    f.addDestination("127.255.255.255", receiver.port());
    if (!f.sendUntilReceived(receiver, 3, 5s)) {
        // Only a logged send error excuses the missing datagrams; silence without an error is a
        // failure.
        if (f.messages.logCount("Error sending data to socket!") > 0)
            GTEST_SKIP() << "broadcast is not permitted here";
        FAIL() << "no broadcast datagram arrived";
    }
}

TEST(Destinations, BoundToANamedAdapter)
{
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    f.addDestination("127.0.0.1", receiver.port(), "lo");
    ASSERT_TRUE(f.sendUntilReceived(receiver, 2));
    EXPECT_TRUE(f.messages.waitForLog("UDP destination now bound to lo / 127.0.0.1"));

    // A receiver of its own, so that packets from the first destination cannot satisfy the count
    // below.
    test_receiver::UdpReceiver second("127.0.0.1", 0);
    f.addDestination("127.0.0.1", second.port(), "no-such-adapter0");
    EXPECT_TRUE(f.messages.waitForLog("Failed to bind to interface no-such-adapter0, interface not found"));
    EXPECT_TRUE(f.sendUntilReceived(second, 2)) << "an unbound destination still sends";
}

TEST(Destinations, SeveralGetEveryPacket)
{
    SenderFixture f;
    std::vector<std::unique_ptr<test_receiver::UdpReceiver>> receivers;
    for (int i = 0; i < 3; ++i) {
        receivers.push_back(std::make_unique<test_receiver::UdpReceiver>("127.0.0.1", 0));
        f.addDestination("127.0.0.1", receivers.back()->port());
    }
    // Waiting for the receiver added last relies on the additions taking effect in order: once it
    // gets a packet, the other two are connected as well.
    ASSERT_TRUE(f.sendUntilReceived(*receivers.back(), 1, 20s));
    std::vector<std::size_t> before;
    before.reserve(receivers.size());
    // The receivers joined at different times, so their totals differ and each needs its own
    // starting count.
    for (auto& receiver : receivers) before.push_back(receiver->size());
    for (int i = 0; i < 20; ++i) f.writeNumbered();
    for (std::size_t i = 0; i < receivers.size(); ++i) ASSERT_TRUE(receivers[i]->waitFor(before[i] + 20, 10s));
    std::this_thread::sleep_for(300ms); // the last packet reaches every receiver
    const auto last = receivers[0]->datagrams().back().bytes;
    for (auto& receiver : receivers) EXPECT_EQ(receiver->datagrams().back().bytes, last);
}

TEST(Destinations, AddAndRemoveWhileSending)
{
    SenderFixture f;
    test_receiver::UdpReceiver a("127.0.0.1", 0), b("127.0.0.1", 0);
    const int32_t idA = f.addDestination("127.0.0.1", a.port());
    ASSERT_TRUE(f.sendUntilReceived(a, 3));
    f.addDestination("127.0.0.1", b.port());
    ASSERT_TRUE(f.sendUntilReceived(b, 3));
    f.sender->queueDestinationErase(idA);
    // Once the removal is through, a stops receiving while b goes on.
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::size_t before = 0;
    bool stopped = false;
    // The erase is only queued, so a may still grow in the first rounds. With 3 datagrams at the
    // start, a round that brings 13 goes on, and a next one that stays at 13 ends the loop with
    // before at 13, the count the last check compares with.
    while (!stopped && std::chrono::steady_clock::now() < end) {
        before = a.size();
        for (int i = 0; i < 10; ++i) f.writeNumbered();
        std::this_thread::sleep_for(200ms);
        stopped = a.size() == before;
    }
    EXPECT_TRUE(stopped);
    const std::size_t bBefore = b.size();
    // Five more datagrams at b show that packets really flowed while a stayed silent.
    ASSERT_TRUE(f.sendUntilReceived(b, bBefore + 5));
    EXPECT_EQ(a.size(), before);
}

TEST(Destinations, CancelledAddLeavesNoTrace)
{
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    SenderFixture f;
    f.addDestination("127.0.0.1", receiver.port()); // the thread then pauses for a second
    // Queued during that pause, the addition and its erase are both waiting when the thread looks
    // again.
    const int32_t id = f.addDestination("cancelled.invalid", 9);
    f.sender->queueDestinationErase(id);
    f.addDestination("127.0.0.2", 9);
    // This later addition marks the point where the cancelled pair has been passed; without the
    // wait, the zero counts below could merely be early.
    EXPECT_TRUE(f.messages.waitForLog("Adding 127.0.0.2:9"));
    EXPECT_EQ(f.messages.logCount("cancelled.invalid"), 0u);
    EXPECT_EQ(f.messages.logCount("non-existent"), 0u);
}

TEST(Destinations, UnresolvedNamesAndUnknownIds)
{
    SenderFixture f;
    const int32_t unresolved = f.addDestination("no-such-host.invalid", 9);
    EXPECT_TRUE(f.messages.waitForLog("Failed getting address info"));
    EXPECT_EQ(f.messages.logCount("(host \"no-such-host.invalid\")"), 1u);
    EXPECT_EQ(f.messages.guiCount("Failed getting address info"), 1u);
    // The name is kept for another try, so removing it is no error.
    f.sender->queueDestinationErase(unresolved);
    // Queued after the erase of the unresolved name, so once this id's error is logged, the
    // earlier erase has been handled and its zero count means something.
    f.sender->queueDestinationErase(4711);
    EXPECT_TRUE(f.messages.waitForLog("Attempted to erase non-existent destination 4711"));
    EXPECT_EQ(f.messages.logCount("non-existent destination " + std::to_string(unresolved)), 0u);
}

TEST(Destinations, StopsPromptlyWithChangesPending)
{
    // Taken outside the block, so that the measured time includes the fixture's destruction. At a
    // pause of a second per addition, working through all 150 would far exceed the 10 s bound.
    const auto start = std::chrono::steady_clock::now();
    {
        SenderFixture f;
        for (int i = 0; i < 150; ++i) f.addDestination("127.0.0.1", static_cast<uint16_t>(20000 + i));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "pending additions must not hold up the stop";
}
