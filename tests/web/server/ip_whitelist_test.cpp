#include "web/server/ip_whitelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t ip(int a, int b, int c, int d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

struct Parsed {
    uint32_t address;
    int bits;
    bool operator==(const Parsed&) const = default;
};

std::vector<Parsed> entriesOf(const std::string& text)
{
    IpWhitelist list;
    list.load(text);
    std::vector<Parsed> out;
    for (int i = 1; i < list.count(); ++i) out.push_back({list.entry(i).address, list.entry(i).prefixBits});
    return out;
}

} // namespace

TEST(IpWhitelist, ParsesTheNotationsOfTheRefusalPage)
{
    struct Case {
        std::string text;
        std::vector<Parsed> entries;
    } cases[] = {
        {"/0", {{0, 0}}},
        {"", {}},
        {"192.168.1.*", {{ip(192, 168, 1, 0), 24}}},
        {"192.*.*.*", {{ip(192, 0, 0, 0), 8}}},
        {"*.*.*.*", {{0, 0}}},
        {"172.22.16/24", {{ip(172, 22, 16, 0), 24}}},
        {"192/8", {{ip(192, 0, 0, 0), 8}}},
        {"192.168", {{ip(192, 168, 0, 0), 32}}},
        {"192.168.*", {{ip(192, 168, 0, 0), 32}}},
        {"*", {{0, 32}}},
        {"192.168.*.*", {{ip(192, 168, 0, 0), 16}}},
        {"1.2.*.4", {{ip(1, 2, 0, 4), 32}}},
        {"1.*.3.*", {{ip(1, 0, 3, 0), 24}}},
        {"1.2.3.", {{ip(1, 2, 3, 0), 32}}},
        {"1.2.3.*/16", {{ip(1, 2, 3, 0), 16}}},
        {"127.0.0.1, 192.168.100.101", {{ip(127, 0, 0, 1), 32}, {ip(192, 168, 100, 101), 32}}},
        {",; 10.0.0.1 ,,", {{ip(10, 0, 0, 1), 32}}},
        {"1.2.3.4\n5.6.7.8", {}},
        {"10.0.0.1 *.*.*.*", {{ip(10, 0, 0, 1), 32}, {0, 0}}},
        {".1.2.3.4", {{ip(1, 2, 3, 4), 32}}},
        // Typos that must not open the server to everyone are dropped.
        {"10.0.0.0/", {}},
        {"/", {}},
        {"1.2.3.4/33", {}},
        {"10.0.0.0/4294967297", {}}, // 2^32 + 1 must not wrap round to /1
        {"10.0.0.0/4294967296", {}},
        {"10.0.0.0/00000000000000000000024", {{ip(10, 0, 0, 0), 24}}},
        {"1.2.3.4 / 24", {{ip(1, 2, 3, 4), 32}, {ip(24, 0, 0, 0), 32}}},
    };
    for (const Case& c : cases) EXPECT_EQ(entriesOf(c.text), c.entries) << "\"" << c.text << "\"";
}

TEST(IpWhitelist, AdmitsByPrefixAndAlwaysTheLocalMachine)
{
    IpWhitelist list;
    list.load("1.2.3.4/24");
    EXPECT_TRUE(list.admits(ip(127, 0, 0, 1)));
    EXPECT_TRUE(list.admits(ip(1, 2, 3, 0)));
    EXPECT_TRUE(list.admits(ip(1, 2, 3, 255)));
    EXPECT_FALSE(list.admits(ip(1, 2, 4, 0)));
    EXPECT_FALSE(list.admits(ip(127, 0, 0, 2)));
    EXPECT_FALSE(list.admitsEveryone());
    EXPECT_TRUE(list.refresh("/0"));
    EXPECT_FALSE(list.refresh("/0")) << "the same text is not parsed again";
    EXPECT_TRUE(list.admits(ip(8, 8, 8, 8)));
    EXPECT_TRUE(list.admitsEveryone());
}

// An entry is read only when it follows the notation; otherwise it is dropped
// and reported, and the other entries stay.
TEST(IpWhitelist, EntriesOutsideTheNotationAreDroppedAndReported)
{
    struct Case {
        std::string text;
        std::vector<Parsed> entries;
        std::vector<std::string> rejected;
    } cases[] = {
        {"127.0.0.1/32,/-1", {{ip(127, 0, 0, 1), 32}}, {"/-1"}},
        {"1.2.3.4/8x", {}, {"1.2.3.4/8x"}},
        {"/1e1", {}, {"/1e1"}},
        {"x1.2.3.4", {}, {"x1.2.3.4"}},
        {"1.2.3.4\n5.6.7.8", {}, {"1.2.3.4\n5.6.7.8"}},
        {"1.2.3.4\t10.0.0.0/8", {}, {"1.2.3.4\t10.0.0.0/8"}},
        {"-", {}, {"-"}},
        {"10.0.0.1:80 10.0.0.2", {{ip(10, 0, 0, 2), 32}}, {"10.0.0.1:80"}},
        {"1.2.3.4.5x", {}, {"1.2.3.4.5x"}},
        {"0x7f.0.0.1", {}, {"0x7f.0.0.1"}},
        {"1.2.3.4/2*", {{ip(1, 2, 3, 4), 2}}, {}},
        {"1.2.3.4 / 24", {{ip(1, 2, 3, 4), 32}, {ip(24, 0, 0, 0), 32}}, {"/"}},
        // Octets over 255 would wrap round to other addresses.
        {"383.0.0.2", {}, {"383.0.0.2"}},
        {"1.2.3.256 256.1.1.1", {}, {"1.2.3.256", "256.1.1.1"}},
        {"4294967423.0.0.2", {}, {"4294967423.0.0.2"}},
        {"10.0.0.1;1.2.3.999", {{ip(10, 0, 0, 1), 32}}, {"1.2.3.999"}},
        // A slash or a dot too many, or dots alone.
        {"1.2.3.4/2/4", {}, {"1.2.3.4/2/4"}},
        {"1.2.3.4//24", {}, {"1.2.3.4//24"}},
        {"1.2.3.4.5 1.2.3.4. 1.2.3.4.*", {}, {"1.2.3.4.5", "1.2.3.4.", "1.2.3.4.*"}},
        {"1.2.3.4/24.5", {}, {"1.2.3.4/24.5"}},
        {"...", {}, {"..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        IpWhitelist list;
        list.load(c.text);
        EXPECT_EQ(entriesOf(c.text), c.entries);
        EXPECT_EQ(list.rejected(), c.rejected);
        EXPECT_FALSE(list.admits(ip(127, 0, 0, 2)));
    }
}

TEST(IpWhitelist, ReportsDroppedTyposAndKeepsAtMost255Entries)
{
    IpWhitelist list;
    list.load("10.0.0.0/ 1.2.3.4/40 10.0.0.0/4294967297 5.6.7.8");
    EXPECT_EQ(list.rejected(), (std::vector<std::string>{"10.0.0.0/", "1.2.3.4/40", "10.0.0.0/4294967297"}));
    EXPECT_EQ(list.count(), 2);
    std::string many;
    for (int i = 0; i < 280; ++i) many += std::to_string(i % 255 + 1) + " ";
    list.load(many);
    EXPECT_EQ(list.count(), 256);
    EXPECT_EQ(list.entry(255).address, ip(255, 0, 0, 0));
    EXPECT_EQ(list.beyondLimit(), 25);
    list.load("1 2");
    EXPECT_EQ(list.beyondLimit(), 0);
}
