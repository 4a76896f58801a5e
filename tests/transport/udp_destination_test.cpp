/*
 * Tests the adapter list and the UDP destination against the machine's real network interfaces,
 * mostly over loopback. A destination is taken through resolve(), openSocket() and then send() or
 * bindToInterface(); resolving fixes the address family, which later decides the adapter address
 * to bind to. Results are read from the destination's state, from datagrams at a local receiver
 * and from captured log messages.
 */
#include "config/instance_config.h"
#include "tests/transport/captured_messages.h"
#include "tools/test_receiver/udp_receiver.h"
#include "transport/net/network_adapter_list.h"
#include "transport/net/udp_destination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

TEST(NetworkAdapterList, FindsLoopbackByNameAndFamily)
{
    TarvocomInstanceConfig config;
    NetworkAdapterList list(&config);
    EXPECT_FALSE(list.listed());
    list.refresh();
    EXPECT_TRUE(list.listed());
    const auto adapters = list.adapters();
    ASSERT_TRUE(std::any_of(adapters.begin(), adapters.end(), [](const NetworkAdapter& a) { return a.name == "lo"; }));

    const NetworkAdapter lo = list.findByName(false, "lo");
    EXPECT_GE(lo.index, 1);
    EXPECT_EQ(lo.ipv4Address, "127.0.0.1");
    // An index of -1 means no such adapter; the one found above has an index of at least 1.
    EXPECT_EQ(list.findByName(false, "no-such-adapter0").index, -1);
}

TEST(UdpDestination, ResolvesOnce)
{
    TarvocomInstanceConfig config;
    UdpDestination destination(&config);
    EXPECT_TRUE(destination.resolve("127.0.0.1", "9"));
    EXPECT_EQ(destination.addressFamily(), Networking::SocketManager::kFamilyIpv4);
    // A second resolve() is refused, and the IPv6 address must not replace the IPv4 family set by
    // the first.
    EXPECT_FALSE(destination.resolve("::1", "9"));
    EXPECT_EQ(destination.addressFamily(), Networking::SocketManager::kFamilyIpv4);
}

TEST(UdpDestination, ClosedSocketWarnsOnce)
{
    TarvocomInstanceConfig config;
    CapturedMessages messages(config);
    UdpDestination destination(&config);
    const uint8_t packet[4] = {3, 0, 0, 0};
    for (int i = 0; i < 5; ++i) destination.send(packet, sizeof packet);
    EXPECT_TRUE(messages.waitForLog("Discarding packets to send, socket is not open"));
    // The wait above ends with the first message. The pause gives further ones from the other four
    // calls time to reach the log before they are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(messages.logCount("Discarding packets to send"), 1u);
    destination.bindToInterface("lo");
    EXPECT_TRUE(messages.waitForLog("Socket not open, cannot bind to interface"));
}

TEST(UdpDestination, DualStackSocketReachesIpv4Receivers)
{
    TarvocomInstanceConfig config;
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    UdpDestination destination(&config);
    // An IPv4-mapped address makes this an IPv6 socket, although the receiver listens on plain
    // IPv4. Its port was given as 0, so the system chose one and it has to be asked for.
    ASSERT_TRUE(destination.resolve("::ffff:127.0.0.1", std::to_string(receiver.port())));
    destination.openSocket(false);
    ASSERT_TRUE(destination.isOpen());
    EXPECT_EQ(destination.addressFamily(), Networking::SocketManager::kFamilyIpv6);
    const uint8_t packet[4] = {3, 1, 2, 3};
    destination.send(packet, sizeof packet);
    ASSERT_TRUE(receiver.waitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(receiver.datagrams()[0].bytes, std::vector<uint8_t>(packet, packet + 4));
}

namespace {

std::size_t openDescriptors()
{
    // Reading the directory opens a descriptor that is counted as well. It is in both counts of a
    // comparison, so the difference stays right.
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

} // namespace

// A destination opened again (a second set-up of the same receiver) keeps one
// socket and one copy of each address: the first socket is closed, not leaked.
TEST(UdpDestination, OpeningAgainReplacesTheSocket)
{
    TarvocomInstanceConfig config;
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    UdpDestination destination(&config);
    ASSERT_TRUE(destination.resolve("127.0.0.1", std::to_string(receiver.port())));
    // Taken after the receiver has its socket, so that only the destination's own descriptors can
    // add to it. Three opens may then add one, not three.
    const std::size_t before = openDescriptors();
    for (int open = 0; open < 3; ++open) destination.openSocket(false);
    EXPECT_EQ(openDescriptors(), before + 1);
    const uint8_t packet[4] = {3, 4, 5, 6};
    // One send must arrive as one datagram; an address stored once per open would be sent to
    // several times.
    destination.send(packet, sizeof packet);
    ASSERT_TRUE(receiver.waitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(receiver.datagrams().size(), 1u);
}

// An adapter without an address of the socket's family is not there for the
// socket: the bind is refused instead of falling back to the wildcard address.
TEST(UdpDestination, AdapterWithoutAnAddressOfTheFamilyIsNotFound)
{
    TarvocomInstanceConfig config;
    CapturedMessages messages(config);
    NetworkAdapterList list(&config);
    list.refresh();
    const auto adapters = list.adapters();
    const auto noIpv4 = std::find_if(adapters.begin(), adapters.end(),
                                     [](const NetworkAdapter& a) { return a.ipv4Address.empty(); });
    // The case needs an adapter without an IPv4 address, which not every machine has.
    if (noIpv4 == adapters.end()) GTEST_SKIP() << "every adapter of this machine has an IPv4 address";
    UdpDestination destination(&config);
    ASSERT_TRUE(destination.resolve("127.0.0.1", "9"));
    destination.openSocket(false);
    // The adapter exists and is in the list, yet it must be reported as not found, because the
    // socket is IPv4.
    destination.bindToInterface(noIpv4->name);
    EXPECT_TRUE(messages.waitForLog("Failed to bind to interface " + noIpv4->name + ", interface not found"));
    EXPECT_FALSE(destination.isBound());
}

TEST(UdpDestination, BindsToTheAdaptersAddressOfItsFamily)
{
    TarvocomInstanceConfig config;
    CapturedMessages messages(config);
    for (const char* host : {"127.0.0.1", "::1"}) {
        UdpDestination destination(&config);
        ASSERT_TRUE(destination.resolve(host, "9"));
        destination.openSocket(false);
        destination.bindToInterface("lo");
        EXPECT_TRUE(destination.isBound()) << host;
    }
    EXPECT_TRUE(messages.waitForLog("UDP destination now bound to lo / 127.0.0.1"));
    EXPECT_TRUE(messages.waitForLog("UDP destination now bound to lo / ::1"));
}
