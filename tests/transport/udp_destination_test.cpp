#include "config/instance_config.h"
#include "tests/transport/captured_messages.h"
#include "tools/test_receiver/udp_receiver.h"
#include "transport/net/network_adapter_list.h"
#include "transport/net/udp_destination.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(list.findByName(false, "no-such-adapter0").index, -1);
}

TEST(UdpDestination, ResolvesOnce)
{
    TarvocomInstanceConfig config;
    UdpDestination destination(&config);
    EXPECT_TRUE(destination.resolve("127.0.0.1", "9"));
    EXPECT_EQ(destination.addressFamily(), Networking::SocketManager::kFamilyIpv4);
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
    ASSERT_TRUE(destination.resolve("::ffff:127.0.0.1", std::to_string(receiver.port())));
    destination.openSocket(false);
    ASSERT_TRUE(destination.isOpen());
    EXPECT_EQ(destination.addressFamily(), Networking::SocketManager::kFamilyIpv6);
    const uint8_t packet[4] = {3, 1, 2, 3};
    destination.send(packet, sizeof packet);
    ASSERT_TRUE(receiver.waitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(receiver.datagrams()[0].bytes, std::vector<uint8_t>(packet, packet + 4));
}
