/*
 * Checks how an IpWhitelist turns text into address entries, which addresses those entries admit,
 * and what it reports about text it can't use. Each test loads a text and then reads the same list
 * back through its entries, its rejected items or its admission answers. A later load or refresh
 * on one list replaces what the earlier text gave, so the order of calls within a test matters.
 * Expected addresses are built as 32-bit numbers with the first octet highest, the same form the
 * list takes and returns.
 */
#include "web/server/ip_whitelist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Packs four octets with the first in the top byte, so ip(1, 2, 3, 0) is 0x01020300. Each octet is
// converted before its shift because 192 << 24 doesn't fit a signed int. The octets aren't
// range-checked, so callers must pass 0 to 255.
uint32_t ip(int a, int b, int c, int d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

// Holds just the two values of an entry that the tests compare. The defaulted equality is what
// lets EXPECT_EQ compare whole vectors, so order and length count too.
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
    // Starts at 1 because entry 0 doesn't come from the text, yet count() includes it: one valid
    // address gives a count of 2. Text without a valid entry therefore yields an empty vector.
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
        {"192.168.*.*", {{ip(192, 168, 0, 0), 16}}},
        {"127.0.0.1, 192.168.100.101", {{ip(127, 0, 0, 1), 32}, {ip(192, 168, 100, 101), 32}}},
        {",; 10.0.0.1 ,,", {{ip(10, 0, 0, 1), 32}}},
        {"10.0.0.1 *.*.*.*", {{ip(10, 0, 0, 1), 32}, {0, 0}}},
        {"10.0.0.0/00000000000000000000024", {{ip(10, 0, 0, 0), 24}}},
        // Blanks of any kind separate entries.
        {"10.1.2.3\t10.1.2.4\t", {{ip(10, 1, 2, 3), 32}, {ip(10, 1, 2, 4), 32}}},
        {"\t 10.0.0.0/8 \t,", {{ip(10, 0, 0, 0), 8}}},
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
    // True tells that the text differed from the loaded one and was parsed; the new entry then
    // admits 8.8.8.8.
    EXPECT_TRUE(list.refresh("/0"));
    EXPECT_FALSE(list.refresh("/0")) << "the same text is not parsed again";
    EXPECT_TRUE(list.admits(ip(8, 8, 8, 8)));
    EXPECT_TRUE(list.admitsEveryone());
}

// An entry is read only when it follows the notation exactly; otherwise it
// is dropped and reported with the true reason, and the other entries stay.
// None of these admits an address that was not written.
TEST(IpWhitelist, EntriesOutsideTheNotationAreDroppedWithTheirReason)
{
    // These are only the beginnings of the reported reasons, since the check below uses
    // starts_with; a reason may go on with further detail.
    const std::string character = "holds a character other than digits";
    const std::string over255 = "has a field over 255";
    const std::string tooMany = "has more than four fields";
    const std::string tooFew = "has fewer than four fields and no prefix length";
    const std::string empty = "has an empty field";
    const std::string partStar = "has a \"*\" that is not a whole field";
    const std::string starFirst = "has a number after a \"*\" field";
    const std::string starAndPrefix = "has both a \"*\" and a prefix length";
    const std::string noPrefix = "has no prefix length from 0 to 32";
    const std::string secondSlash = "has a second \"/\"";
    struct Case {
        std::string text;
        std::vector<Parsed> entries;
        std::vector<std::pair<std::string, std::string>> rejected; // entry, start of its reason
    } cases[] = {
        {"127.0.0.1/32,/-1", {{ip(127, 0, 0, 1), 32}}, {{"/-1", character}}},
        {"1.2.3.4/8x", {}, {{"1.2.3.4/8x", character}}},
        {"/1e1", {}, {{"/1e1", character}}},
        {"x1.2.3.4", {}, {{"x1.2.3.4", character}}},
        {"-", {}, {{"-", character}}},
        {"10.0.0.1:80 10.0.0.2", {{ip(10, 0, 0, 2), 32}}, {{"10.0.0.1:80", character}}},
        {"0x7f.0.0.1", {}, {{"0x7f.0.0.1", character}}},
        // A control character other than a tab spoils its own entry only.
        {"1.2.3.4\n5.6.7.8", {}, {{"1.2.3.4\n5.6.7.8", character}}},
        {"10.1.2.3\x7f 10.1.2.4", {{ip(10, 1, 2, 4), 32}}, {{"10.1.2.3\x7f", character}}},
        {"10.1.2.3\x1b[0m\t10.1.2.4", {{ip(10, 1, 2, 4), 32}}, {{"10.1.2.3\x1b[0m", character}}},
        {"10.1.2.3\r10.1.2.4", {}, {{"10.1.2.3\r10.1.2.4", character}}},
        // Octets over 255 would wrap round to other addresses.
        {"383.0.0.2", {}, {{"383.0.0.2", over255}}},
        {"1.2.3.256 256.1.1.1", {}, {{"1.2.3.256", over255}, {"256.1.1.1", over255}}},
        {"4294967423.0.0.2", {}, {{"4294967423.0.0.2", over255}}},
        {"10.0.0.1;1.2.3.999", {{ip(10, 0, 0, 1), 32}}, {{"1.2.3.999", over255}}},
        // Fields too many, too few or empty.
        {"1.2.3.4.5 1.2.3.4.*", {}, {{"1.2.3.4.5", tooMany}, {"1.2.3.4.*", tooMany}}},
        {"1.2.3 1.2 1 192.168.*", {}, {{"1.2.3", tooFew}, {"1.2", tooFew}, {"1", tooFew}, {"192.168.*", tooFew}}},
        {"* 1..2.3 .1.2.3 .1.2.3.4 1.2.3. 1.2.3.4. ...",
         {},
         {{"*", tooFew},
          {"1..2.3", empty},
          {".1.2.3", empty},
          {".1.2.3.4", empty},
          {"1.2.3.", empty},
          {"1.2.3.4.", tooMany},
          {"...", empty}}},
        // A "*" counts only as a whole field at the end of a whole address.
        {"** 1*.2.3.4 1.2.*.4 1.*.3.* *.2.3.4",
         {},
         {{"**", partStar}, {"1*.2.3.4", partStar}, {"1.2.*.4", starFirst}, {"1.*.3.*", starFirst},
          {"*.2.3.4", starFirst}}},
        {"1.2.3.*/16 1.2.3.4/2*", {}, {{"1.2.3.*/16", starAndPrefix}, {"1.2.3.4/2*", noPrefix}}},
        // A prefix length missing, too long, after no address, or doubled.
        {"10.0.0.0/ / 1.2.3.4/33 1.2.3.4/24.5", {},
         {{"10.0.0.0/", noPrefix}, {"/", noPrefix}, {"1.2.3.4/33", noPrefix}, {"1.2.3.4/24.5", noPrefix}}},
        {"10.0.0.0/4294967297", {}, {{"10.0.0.0/4294967297", noPrefix}}}, // 2^32 + 1 must not wrap round to /1
        {"/8", {}, {{"/8", "has a prefix length but no address"}}},
        {"1.2.3.4/2/4 1.2.3.4//24", {}, {{"1.2.3.4/2/4", secondSlash}, {"1.2.3.4//24", secondSlash}}},
        {"1.2.3.4 / 24", {{ip(1, 2, 3, 4), 32}}, {{"/", noPrefix}, {"24", tooFew}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        IpWhitelist list;
        list.load(c.text);
        // entriesOf parses the text again in a list of its own, while the list above serves the
        // checks on rejected items and admission.
        EXPECT_EQ(entriesOf(c.text), c.entries);
        // Must be an ASSERT, as the loop below indexes rejected() by the expected size. Rejected
        // items are expected in the order they stand in the text.
        ASSERT_EQ(list.rejected().size(), c.rejected.size());
        for (std::size_t i = 0; i < c.rejected.size(); ++i) {
            EXPECT_EQ(list.rejected()[i].text, c.rejected[i].first);
            EXPECT_TRUE(list.rejected()[i].fault.starts_with(c.rejected[i].second)) << list.rejected()[i].fault;
        }
        // No case writes this address, but wrapped octets would produce it: 383 - 256 and
        // 4294967423 - 2^32 are both 127.
        EXPECT_FALSE(list.admits(ip(127, 0, 0, 2)));
        EXPECT_FALSE(list.admitsEveryone());
    }
}

TEST(IpWhitelist, ReportsDroppedTyposAndKeepsAtMost255Entries)
{
    IpWhitelist list;
    list.load("10.0.0.0/ 1.2.3.4/40 10.0.0.0/4294967297 5.6.7.8");
    EXPECT_EQ(list.rejected().size(), 3u);
    // Entry 0 plus the single valid address; dropped items take up no place.
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.entry(1).address, ip(5, 6, 7, 8));
    std::string many;
    // Repeated entries aren't merged, so all 280 count: 255 fill places 1 to 255, and the other 25
    // are reported as beyond the limit.
    for (int i = 0; i < 280; ++i) many += "/0,";
    list.load(many);
    EXPECT_EQ(list.count(), 256);
    EXPECT_EQ(list.beyondLimit(), 25);
    // Loading anew starts the beyond-limit count afresh instead of adding to the 25.
    list.load("1.0.0.0 2.0.0.0");
    EXPECT_EQ(list.beyondLimit(), 0);
}
