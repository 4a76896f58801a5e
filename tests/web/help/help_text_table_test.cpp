#include "web/help/help_text_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

bool written(const HelpTextTable& t, int32_t id) { return t.isShown(id) && t.text(id)[0] != '\0'; }

} // namespace

TEST(HelpTextTable, RegisteredRowsAndTheirFlags)
{
    const HelpTextTable t;
    int writtenCount = 0;
    std::set<std::string> distinct;
    for (int32_t id = -5; id < 13300; ++id) {
        ASSERT_NE(t.text(id), nullptr);
        if (written(t, id)) {
            ++writtenCount;
            distinct.insert(t.text(id));
        }
    }
    EXPECT_EQ(writtenCount, 48);
    EXPECT_EQ(distinct.size(), 21u);

    for (int32_t id : {4226, 4326, 4426, 4653, 525, 4121, 11285, 458}) EXPECT_TRUE(written(t, id)) << id;
    for (int32_t id : {4227, 4327, 4427, 4654, 524, 6679, 6759, 6760, 11078, 6637, 0, 113, 12000, 13232, -1})
        EXPECT_FALSE(written(t, id)) << id;
    EXPECT_TRUE(t.isShown(11078));
    EXPECT_FALSE(t.isShown(10178));
    EXPECT_STRNE(t.text(10178), "");
}

TEST(HelpTextTable, TextsThatReachTheBrowser)
{
    const HelpTextTable t;
    EXPECT_EQ(std::strlen(t.text(542)), 1059u);
    EXPECT_STREQ(t.text(525),
                 "Web interface port number.\n\nThe port number at which the web interface can be reached. To access "
                 "it, go to http://ip_address_of_pc:port/\n\nSo for example, on a local pc with the web host "
                 "configured at port 8080 you can use http://127.0.0.1:8080/ .");
    EXPECT_TRUE(std::string(t.text(4121)).ends_with(
        "192/8 Only check the first 8 bits, so any addres that starts with 192. 127.0.0.1, 192.168.100.101 Those two "
        "addresses."));
    EXPECT_NE(std::string(t.text(5349)).find("(We say \"make it hard\" because"), std::string::npos);
    EXPECT_EQ(t.text(4217), t.text(4226));
    for (int32_t id = 0; id < HelpTextTable::kIdLimit; ++id) {
        const std::string text = t.text(id);
        if (written(t, id)) {
            EXPECT_EQ(text.find_first_of("\\\r"), std::string::npos) << id;
        }
    }
}
