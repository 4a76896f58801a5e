/*
 * Checks the text forms of binary addresses, and that an unsupported family or a short buffer
 * leaves the caller's text untouched.
 */
#include "logging/address_to_string.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

#include <string>

TEST(AddressToString, WritesIpv4AndIpv6AndLeavesOtherFamiliesAlone)
{
    const unsigned char v4[4] = {192, 168, 1, 20};
    unsigned char v6[16] = {0xfe, 0x80};
    v6[15] = 1;
    char text[65] = "unchanged";

    addressToString(AF_INET, v4, text, sizeof text);
    EXPECT_STREQ(text, "192.168.1.20");
    addressToString(AF_INET6, v6, text, sizeof text);
    EXPECT_STREQ(text, "fe80::1");

    std::strcpy(text, "unchanged");
    addressToString(AF_UNIX, v4, text, sizeof text);
    EXPECT_STREQ(text, "unchanged");
    // The text has 12 characters and needs a 13th byte for its terminator.
    addressToString(AF_INET, v4, text, 12);
    EXPECT_STREQ(text, "unchanged") << "a text that does not fit is not written";
}

TEST(AddressToString, GivesTheDottedTextOfAnIpv4Number)
{
    // The highest byte comes first: 0x0A is the leading 10.
    EXPECT_EQ(ipv4Text(0x0A010203), "10.1.2.3");
    EXPECT_EQ(ipv4Text(0xFFFFFFFF), "255.255.255.255");
}
