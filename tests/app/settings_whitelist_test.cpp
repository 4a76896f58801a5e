// The whitelist from the settings file to the table the web server uses and
// back into the file: blanks of any kind separate entries, another control
// character spoils only its own entry, and the save writes the entries as
// they were read, never a default that admits more.
#include "app/settings_file.h"
#include "config/app_context.h"
#include "params/param_tree.h"
#include "stored_setting.h"
#include "temp_folder.h"
#include "tests/audio/log_capture.h"
#include "web/server/ip_whitelist.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWhitelistId = 4121;

uint32_t addressOf(const std::string& text)
{
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &address), 1) << text;
    return ntohl(address.s_addr);
}

std::string storedWhitelist(const ParamTree& tree)
{
    return storedSetting(tree, kWhitelistId);
}

TEST(SettingsWhitelist, ALineWithOddPartsAdmitsOnlyWhatItNamesAndIsSavedAsRead)
{
    struct Row {
        std::string given;                 // the value in the file
        std::string stored;                // the setting's text, and the value the save writes
        std::vector<std::string> admitted; // beside 127.0.0.1
        std::vector<std::string> rejected; // the entries the server warns about
        bool loadWarning;                  // the settings file's report on a control character
    };
    const Row rows[] = {
        {"10.1.2.3\t10.1.2.4", "10.1.2.3 10.1.2.4", {"10.1.2.3", "10.1.2.4"}, {}, false},
        {"10.1.2.3\t", "10.1.2.3 ", {"10.1.2.3"}, {}, false},
        {"\t172.16.0.0/12\t\t", " 172.16.0.0/12  ", {"172.16.0.1", "172.31.255.254"}, {}, false},
        {"10.1.2.3\x7f 10.1.2.4", "10.1.2.3? 10.1.2.4", {"10.1.2.4"}, {"10.1.2.3?"}, true},
        {"10.1.2.3\x1b[1m\t10.1.2.4", "10.1.2.3?[1m 10.1.2.4", {"10.1.2.4"}, {"10.1.2.3?[1m"}, true},
        {"\x1b", "?", {}, {"?"}, true},
        // A CR inside the line of a file with LF line ends belongs to that line.
        {"10.77.0.2\r10.77.0.3 10.77.0.4", "10.77.0.2?10.77.0.3 10.77.0.4", {"10.77.0.4"}, {"10.77.0.2?10.77.0.3"}, true},
        {"1..2.3 10.1.2.4", "1..2.3 10.1.2.4", {"10.1.2.4"}, {"1..2.3"}, false},
        {"* 1.2.3 1.2.*.4", "* 1.2.3 1.2.*.4", {}, {"*", "1.2.3", "1.2.*.4"}, false},
    };
    CapturedConfig log;
    TarvoLogger::Logger& logger = log.config.getLogger();
    ParamTreeSources sources;
    sources.logger = &logger;
    TempFolder temp;
    const std::string path = temp.file("tarvocom.ini");
    for (const Row& row : rows) {
        SCOPED_TRACE("Whitelist=" + row.given);
        AppContext owner;
        ParamTree tree{&owner, sources};
        TempFolder::write(path, "[Web interface]\r\nWhitelist=" + row.given + "\r\n");
        ConfigFile::loadAndApply(tree, path, logger);
        EXPECT_EQ(storedWhitelist(tree), row.stored);
        log.flushLog();
        EXPECT_EQ(log.capture->count("holds a control character; it is stored as \"?\""), row.loadWarning ? 1 : 0);
        log.capture->clear();

        ASSERT_TRUE(ConfigFile::save(tree, path, logger));
        EXPECT_NE(TempFolder::read(path).find("\r\nWhitelist=" + row.stored + "\r\n"), std::string::npos);

        IpWhitelist list;
        list.load(row.stored);
        std::vector<std::string> rejected;
        for (const IpWhitelist::Rejected& entry : list.rejected()) rejected.push_back(entry.text);
        EXPECT_EQ(rejected, row.rejected);
        for (const std::string& address : row.admitted) EXPECT_TRUE(list.admits(addressOf(address))) << address;
        for (const char* other : {"10.77.0.2", "1.0.2.3", "10.1.2.5", "0.0.0.0", "1.2.3.0", "1.2.0.4"})
            EXPECT_FALSE(list.admits(addressOf(other))) << other;
    }
}

// 10.1.2.34 cut at the length limit would be 10.1.2.3, an address nobody
// wrote: the entry the limit cuts is left out, the ones before it are kept.
TEST(SettingsWhitelist, AnEntryCutByTheLengthLimitIsLeftOutWhole)
{
    AppContext owner;
    ParamTree tree{&owner, {}};
    std::string filler;
    while (filler.size() < 1016) filler += "1.1.1.1 "; // 127 entries of 8 characters
    ASSERT_EQ(filler.size(), 1016U);
    Param& whitelist = *tree.findById(kWhitelistId);
    for (const std::string& tail : {std::string("10.1.2.34"), std::string("10.1.2.3/8")}) {
        SCOPED_TRACE(tail);
        whitelist.setFromText(0, (filler + tail).c_str());
        EXPECT_EQ(storedWhitelist(tree), filler);
        IpWhitelist list;
        list.load(storedWhitelist(tree));
        EXPECT_TRUE(list.admits(addressOf("1.1.1.1")));
        EXPECT_FALSE(list.admits(addressOf("10.1.2.3")));
        EXPECT_TRUE(list.rejected().empty());
    }
    whitelist.setFromText(0, (filler + "10.1.2.3 10.1.2.4").c_str()); // the limit falls on a blank
    EXPECT_EQ(storedWhitelist(tree), filler + "10.1.2.3");
}

// A browser or the dialog sets the text as a file does: a tab is a blank and
// a stray CR or LF spoils its entry, never the whole list.
TEST(SettingsWhitelist, AClientsTextWithControlCharactersKeepsItsOtherEntries)
{
    AppContext owner;
    ParamTree tree{&owner, {}};
    Param& whitelist = *tree.findById(kWhitelistId);
    whitelist.setFromText(0, "10.1.2.3\r10.1.2.4\t10.1.2.5\n");
    EXPECT_EQ(storedWhitelist(tree), "10.1.2.3?10.1.2.4 10.1.2.5?");
    Param& otherText = *tree.findById(6760); // the GPS device name refuses such a text whole
    otherText.setFromText(0, "/dev/tty\tS0");
    char text[300];
    EXPECT_STREQ(otherText.storageText(0, text), "");
}

} // namespace
