#include "app/settings_file.h"
#include "platform/rename_no_replace.h"
#include "tests/audio/log_capture.h"
#include "config/app_context.h"
#include "logging/gui_message_queue.h"
#include "params/error_list.h"
#include "params/p_enum.h"
#include "params/param_tree.h"
#include "stored_setting.h"
#include "temp_folder.h"
#include "tree_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kGainId = 542;
constexpr int32_t kStreamVersionId = 6637;
constexpr int32_t kWebPortId = 525;

std::string nameInFolder(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// What the browser's error list shows of a message: its line, with the
// time stamp before it, cut to the list's size.
std::string shownInErrorList(const std::string& message)
{
    char line[kErrorListLineBuffer];
    formatErrorListLine(line, "{}", message);
    return std::string(line, strnlen(line, POrvaneKoekError::kTextSize));
}

// A settings file holding text in a folder of its own, loaded into a fresh tree.
struct LoadedFile {
    LoadedFile(const std::string& text, TarvoLogger::Logger& logger) : tree{&owner, loggingTo(logger)}
    {
        TempFolder::write(file, text);
        result = ConfigFile::loadAndApply(tree, file, logger);
    }
    TempFolder folder;
    std::string file = folder.file("tarvocom.ini");
    AppContext owner;
    ParamTree tree;
    ConfigFile::LoadResult result;
};

struct SettingsFileTest : ::testing::Test {
    CapturedConfig log;
    TarvoLogger::Logger& logger = log.config.getLogger();
    AppContext owner;
    ParamTree tree{&owner, loggingTo(logger)};
    TempFolder temp;
    std::string path = temp.file("tarvocom.ini");

    std::string stored(int32_t id) { return storedSetting(tree, id); }
    std::string savedText()
    {
        AppContext otherOwner;
        ParamTree other{&otherOwner, {}};
        return other.serializeSettings();
    }
};

TEST_F(SettingsFileTest, SaveWritesSortedCrLfLinesOwnerOnlyAndLeavesNoRotationFiles)
{
    ASSERT_TRUE(ConfigFile::save(tree, path, logger));
    const std::string text = TempFolder::read(path);
    EXPECT_EQ(text.rfind("[Input sound card]\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n[Web interface]\r\nEnable web interface=1\r\nPort=8080\r\nWhitelist=/0\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Orvane Tarvocom GPS NMEA USB timestamp reception delay=0.050000001\r\n"), std::string::npos);
    EXPECT_EQ(TempFolder::mode(path), 0600u);
    EXPECT_FALSE(TempFolder::exists(path + ".NEW"));
    EXPECT_FALSE(TempFolder::exists(path + ".bak"));

    // A second save replaces the file with identical bytes and leaves no .bak behind.
    TempFolder::write(path + ".bak", "[Input sound card]\r\nGain=2\r\n");
    ASSERT_TRUE(ConfigFile::save(tree, path, logger));
    EXPECT_EQ(TempFolder::read(path), text);
    EXPECT_FALSE(TempFolder::exists(path + ".bak"));
}

TEST_F(SettingsFileTest, RoundTripRestoresChangedValues)
{
    tree.findById(kGainId)->setFromText(0, "2");
    tree.findById(kWebPortId)->setFromText(0, "9090");
    ASSERT_TRUE(ConfigFile::save(tree, path, logger));

    AppContext otherOwner;
    ParamTree other{&otherOwner, {}};
    const ConfigFile::LoadResult result = ConfigFile::loadAndApply(other, path, logger);
    EXPECT_TRUE(result.found);
    EXPECT_FALSE(result.fromBackup);
    EXPECT_EQ(other.serializeSettings(), tree.serializeSettings());
}

TEST_F(SettingsFileTest, MissingFileReadsTheBackup)
{
    TempFolder::write(path + ".bak", "[Input sound card]\nGain=2\n[Orvane Tarvocom Encoder]\nOrvane Tarvocom  version=4\n");
    const ConfigFile::LoadResult result = ConfigFile::loadAndApply(tree, path, logger);
    EXPECT_TRUE(result.found);
    EXPECT_TRUE(result.fromBackup);
    EXPECT_EQ(stored(kGainId), "2");
    log.flushLog();
    EXPECT_EQ(log.capture->count("Settings file " + path + " is missing; reading " + path +
                                 ".bak, kept by a save that did not finish"),
              1);
}

// Files as editors write them: text with CR LF (also CR CR LF), LF or CR
// line ends, with or without a final one, is read whole and left as it is; a
// file that is not text (a Windows editor's "Unicode", a NUL byte) or from
// which not one setting can be read is never read nor saved over: it is kept
// aside under the name the message gives, and the defaults are used.
TEST_F(SettingsFileTest, EditedFilesAreReadWholeAndFilesThatCannotBeReadAreKeptAside)
{
    constexpr int32_t kWhitelistId = 4121;
    const std::string lines = "[Web interface]\r\nPort=9090\r\nWhitelist=127.0.0.1";
    std::string utf16 = "\xFF\xFE";
    for (char c : lines + "\r\n") utf16 += std::string{c, '\0'};
    struct Case {
        const char* what;
        std::string file;
        bool text;
    };
    const Case cases[] = {
        {"no final line end", lines, true},
        {"CR LF line ends", lines + "\r\n", true},
        {"LF line ends", "[Web interface]\nPort=9090\nWhitelist=127.0.0.1\n", true},
        {"CR line ends", "[Web interface]\rPort=9090\rWhitelist=127.0.0.1\r", true},
        {"CR CR LF line ends", "[Web interface]\r\r\nPort=9090\r\r\nWhitelist=127.0.0.1\r\r\n", true},
        {"CR CR CR LF line ends", "[Web interface]\r\r\r\nPort=9090\r\r\r\nWhitelist=127.0.0.1\r\r\r\n", true},
        // One long line as an editor shows it: not one setting can be read.
        {"CR line ends and one LF line appended", "[Web interface]\rPort=9090\rWhitelist=127.0.0.1\rGain=2\n",
         false},
        {"UTF-16 with its byte-order mark", utf16, false},
        {"a NUL byte", lines + "\r\n" + std::string(1, '\0') + "\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedFile loaded(c.file, logger);
        const TempFolder& folder = loaded.folder;
        const std::string& file = loaded.file;
        ParamTree& fresh = loaded.tree;
        const ConfigFile::LoadResult& result = loaded.result;
        EXPECT_EQ(result.found, c.text);
        EXPECT_EQ(storedSetting(fresh, kWebPortId), c.text ? "9090" : "8080");
        EXPECT_EQ(storedSetting(fresh, kWhitelistId), c.text ? "127.0.0.1" : "/0");
        if (c.text) {
            EXPECT_TRUE(result.problems.empty());
            EXPECT_EQ(TempFolder::read(file), c.file);
            continue;
        }
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].rfind(file + ".unreadable-20", 0), 0u) << aside[0];
        EXPECT_EQ(TempFolder::read(aside[0]), c.file);
        ASSERT_EQ(result.problems.size(), 1u);
        const std::string& problem = result.problems[0];
        EXPECT_EQ(problem.rfind("The settings file cannot be read, as ", 0), 0u) << problem;
        EXPECT_TRUE(problem.ends_with(", and is kept as " + nameInFolder(aside[0]) + ": " + file)) << problem;
        log.flushLog();
        EXPECT_EQ(log.capture->count(problem), 1);

        // A file that turns into one that is not text while the program runs
        // is kept aside by the next save too.
        TempFolder::write(file, c.file);
        ASSERT_TRUE(ConfigFile::save(fresh, file, logger));
        EXPECT_EQ(TempFolder::read(file).rfind("[Input sound card]\r\n", 0), 0u);
        std::size_t kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            kept += TempFolder::read(entry.path()) == c.file ? 1 : 0;
        EXPECT_EQ(kept, 2u);
    }
}

// Reports name the line as an editor shows it, whatever ends the lines,
// also for a line too long for any setting, which is dropped whole.
TEST_F(SettingsFileTest, ReportsNameTheLineAsAnEditorShowsIt)
{
    for (const std::string end : {"\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        TempFolder::write(path, "[Input sound card]" + end + "Gain=loud" + end + "Tilt correction - RC=1" + end +
                                    "[Web interface]" + end + "Whitelist=" + std::string(40000, '1') + end +
                                    "Port=99999" + end);
        ConfigFile::loadAndApply(rowTree, path, logger);
        EXPECT_EQ(storedSetting(rowTree, kGainId), "1");
        EXPECT_EQ(storedSetting(rowTree, 458), "1");
        log.flushLog();
        const std::string at = "Settings file " + path + ", line ";
        EXPECT_EQ(log.capture->count(at + "2: \"loud\" is not a number; Gain keeps its value"), 1);
        EXPECT_EQ(log.capture->count(at + "5: \"Whitelist=1111"), 1);
        EXPECT_EQ(log.capture->count("is longer than any setting can be; the whole line is ignored"), 1);
        EXPECT_EQ(log.capture->count(at + "6: Port 99999 is outside"), 1);
        log.capture->clear();
    }
}

// A destination port that is not one of 1..65535 switches its row off, with
// the setting and the value named; a good port of another row is untouched.
TEST_F(SettingsFileTest, DestinationWithAPortOutsideItsRangeStaysOff)
{
    constexpr int32_t kEnabled0 = 4217;
    constexpr int32_t kEnabled1 = 4218;
    constexpr int32_t kPort1 = 4418;
    for (const std::string port : {"0", "-1", "abc", "65536", "", "80.5"}) {
        SCOPED_TRACE(port);
        TempFolder::write(path, "[Orvane Tarvocom Encoder]\r\nOrvane Tarvocom Enabled 0=1\r\n"
                                "Orvane Tarvocom Port 0=" + port + "\r\nOrvane Tarvocom Enabled 1=1\r\n" +
                                    "Orvane Tarvocom Port 1=65535\r\n");
        ConfigFile::loadAndApply(tree, path, logger);
        EXPECT_EQ(stored(kEnabled0), "0");
        EXPECT_EQ(stored(kEnabled1), "1");
        EXPECT_EQ(stored(kPort1), "65535");
        log.flushLog();
        EXPECT_EQ(log.capture->count("Settings file " + path + ", line 3: Orvane Tarvocom Port 0 \"" + port +
                                     "\" is not a port from 1 to 65535; the destination stays off"),
                  1);
        EXPECT_EQ(log.capture->count("is not a number"), 0);
        log.capture->clear();
    }
}

// Integer settings outside their limits take the nearest limit, and the log
// says which setting, the value given and the value used.
TEST_F(SettingsFileTest, ClampedIntegersAreReportedWithTheValueGivenAndUsed)
{
    TempFolder::write(path, "[Orvane Tarvocom Encoder]\r\nNumber of active outputs=-5\r\n"
                            "Orvane Tarvocom Redundancy packet overhead=300\r\n"
                            "[Web interface]\r\nPort=99999\r\n");
    ConfigFile::loadAndApply(tree, path, logger);
    EXPECT_EQ(stored(kWebPortId), "65535");
    log.flushLog();
    const std::string at = "Settings file " + path + ", line ";
    EXPECT_EQ(log.capture->count(at + "2: Number of active outputs -5 is outside 0 to 100; 0 is used"), 1);
    EXPECT_EQ(
        log.capture->count(at + "3: Orvane Tarvocom Redundancy packet overhead 300 is outside 0 to 255; 255 is used"),
        1);
    EXPECT_EQ(log.capture->count(at + "5: Port 99999 is outside 0 to 65535; 65535 is used"), 1);
    EXPECT_EQ(log.capture->count("is outside"), 3);
}

// Every kind of setting keeps a value from the file only within its limits;
// whatever it takes otherwise is reported once, naming the setting, the value
// given and the value used. The stream key is never shown.
TEST_F(SettingsFileTest, ValuesOutsideTheirLimitsAreLimitedAndReportedOnce)
{
    const std::string encoder = "Orvane Tarvocom Encoder";
    const std::string input = "Input sound card";
    const std::string interval = "Orvane Tarvocom Reset packet interval";
    const std::string tilt = "Tilt correction - RC";
    const std::string gpsName = "Orvane Tarvocom GPS NMEA device name";
    const std::string adapter = "Orvane Tarvocom Interface 3";
    const std::string gpsDelay = "Orvane Tarvocom GPS NMEA USB timestamp reception delay";
    const std::string longText(300, 'n');
    struct Row {
        std::string section;
        std::string key;
        std::string given;
        std::string used;
        std::string report; // empty: the value is taken without a word
    };
    const std::string cut = "\"" + longText.substr(0, 64) + "...\" is longer than ";
    const Row rows[] = {
        {encoder, interval, "-99999999999", "0", interval + " -99999999999 is outside 0 to 5; 0 is used"},
        {encoder, interval, "7", "5", interval + " 7 is outside 0 to 5; 5 is used"},
        {encoder, interval, "1e39", "5", interval + " 1e39 is outside 0 to 5; 5 is used"},
        {encoder, interval, "2.5", "2.5", ""},
        {encoder, interval, "5.000000001", "5", ""},
        {input, tilt, "-5", "-5", ""},
        {input, tilt, "-6", "-5", tilt + " -6 is outside -5 to 5; -5 is used"},
        {input, tilt, "50", "5", tilt + " 50 is outside -5 to 5; 5 is used"},
        {input, "Gain", "0", "1", "Gain 0 is outside 1 to 39.810718536; 1 is used"},
        {"Web interface", "Enable web interface", "2", "1", "Enable web interface 2 is outside 0 to 1; 1 is used"},
        {"Web interface", "Enable web interface", "0", "0", ""},
        {encoder, "Orvane Tarvocom  version", "9", "4",
         "Setting \"Orvane Tarvocom  version\" has no option \"9\"; using \"4\""},
        {encoder, adapter, longText, longText.substr(0, 127),
         adapter + " " + cut + "127 characters; its first 127 are used"},
        {encoder, adapter, "eth9", "eth9", ""},
        {encoder, gpsName, "/dev/tty\tS0", "",
         gpsName + " \"/dev/tty\\x09S0\" holds a control character; \"\" is used"},
        {encoder, gpsName, longText, longText.substr(0, 256),
         gpsName + " " + cut + "256 characters; its first 256 are used"},
        {encoder, "Stream hash key", "0123456789abcdef0123456789abcdef99", "0123456789abcdef0123456789abcdef",
         "Stream hash key (not shown) is longer than 32 characters; its first 32 are used"},
        {encoder, "Stream hash key", "0123456789\x01" "abcdef99", "",
         "Stream hash key (not shown) holds a control character; its value is kept"},
        {encoder, gpsDelay, "-5", "-0", gpsDelay + " -5 is outside 0 to 0.25; 0 is used"},
        {encoder, gpsDelay, "1", "0.25", gpsDelay + " 1 is outside 0 to 0.25; 0.25 is used"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key + "=" + row.given);
        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        TempFolder::write(path, "[" + row.section + "]\r\n" + row.key + "=" + row.given + "\r\n");
        ConfigFile::loadAndApply(rowTree, path, logger);
        EXPECT_EQ(rowTree.settingsMap()[row.section][row.key], row.used);
        log.flushLog();
        EXPECT_EQ(log.capture->count(row.key), row.report.empty() ? 0 : 1);
        if (!row.report.empty()) {
            EXPECT_EQ(log.capture->count(row.report), 1);
        }
        EXPECT_EQ(log.capture->count("abcdef99"), 0);
        EXPECT_EQ(log.capture->count("0123456789"), 0);
        log.capture->clear();
    }
}

// Whichever of the file and its backup is not text is kept aside and named;
// a backup that is text is read in place of the file, and the words say why.
TEST_F(SettingsFileTest, AFileOrBackupThatIsNotTextIsKeptAsideAndTheBackupIsReadOnlyWhenItIsText)
{
    const std::string text = "[Input sound card]\r\nGain=2\r\n";
    const std::string notText = text + std::string(1, '\0');
    struct Case {
        const char* what;
        const char* file; // nullptr: missing
        const char* backup;
        std::vector<std::string> problems; // the start of each
        const char* gain;
    };
    const Case cases[] = {
        {"a file that is not text beside a backup", "n", "t", {"file"}, "2"},
        {"a backup that is not text", nullptr, "n", {"backup"}, "1"},
        {"neither is text", "n", "n", {"file", "backup"}, "1"},
        // A backup a save that did not finish left beside the file is kept
        // aside by the start, as the first save would.
        {"a backup that is not text beside a file", "t", "n", {"backup"}, "2"},
    };
    const auto content = [&](const char* kind) { return *kind == 'n' ? notText : text; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string file = folder.file("tarvocom.ini");
        if (c.file) TempFolder::write(file, content(c.file));
        TempFolder::write(file + ".bak", content(c.backup));
        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        const ConfigFile::LoadResult result = ConfigFile::loadAndApply(rowTree, file, logger);
        EXPECT_EQ(storedSetting(rowTree, kGainId), c.gain);
        EXPECT_EQ(result.fromBackup, c.file && *c.file == 'n' && *c.backup == 't');
        ASSERT_EQ(result.problems.size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            const bool backup = c.problems[i] == std::string("backup");
            EXPECT_EQ(result.problems[i].rfind("The settings " + c.problems[i] + " cannot be read, as ", 0), 0u)
                << result.problems[i];
            EXPECT_NE(result.problems[i].find(", and is kept as tarvocom.ini" + std::string(backup ? ".bak" : "") +
                                              ".unreadable-"),
                      std::string::npos)
                << result.problems[i];
            EXPECT_TRUE(result.problems[i].ends_with(": " + file + (backup ? ".bak" : ""))) << result.problems[i];
        }
        if (result.fromBackup) {
            EXPECT_NE(result.problems[0].find("; the settings are read from its backup: "), std::string::npos)
                << result.problems[0];
        }
        log.flushLog();
        EXPECT_EQ(log.capture->count("is missing"), 0);
        log.capture->clear();
        std::size_t keptAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            keptAside += TempFolder::read(entry.path()) == notText ? 1 : 0;
        EXPECT_EQ(keptAside, c.problems.size());
    }
}

// Anything but a regular file at the settings path, its ".NEW" or its ".bak"
// is said at the start and never opened for reading (a FIFO would hold the
// start), moved or saved over; every save fails naming it. A backup is read
// in place of such a file.
TEST_F(SettingsFileTest, APathThatIsNotARegularFileIsReportedAndNeverMoved)
{
    const std::string text = "[Input sound card]\r\nGain=2\r\n";
    struct Case {
        const char* what;
        const char* at;  // the path, relative to the settings file's
        bool fifo;       // else a folder
        bool backupText; // a readable backup beside it
        const char* gain;
    };
    const Case cases[] = {
        {"a folder at the file", "", false, false, "1"},
        {"a folder at the file beside a backup", "", false, true, "2"},
        {"a FIFO at the file", "", true, false, "1"},
        {"a folder at the backup", ".bak", false, false, "2"},
        {"a FIFO at the backup", ".bak", true, false, "2"},
        {"a folder at the new copy", ".NEW", false, false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string file = folder.file("tarvocom.ini");
        const std::string odd = file + c.at;
        if (*c.at) TempFolder::write(file, text);
        if (c.backupText) TempFolder::write(file + ".bak", text);
        ASSERT_EQ(c.fifo ? mkfifo(odd.c_str(), 0600) : mkdir(odd.c_str(), 0700), 0);
        const std::string kind = c.fifo ? "a FIFO" : "a folder";
        const std::string said = "A settings path is not a regular file (it is " + kind +
                                 "), so it is never moved and changes will not be kept until it is removed";
        const std::string sentence = said + ": " + odd;

        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        const ConfigFile::LoadResult result = ConfigFile::loadAndApply(rowTree, file, logger);
        EXPECT_EQ(storedSetting(rowTree, kGainId), c.gain);
        // The start cannot run on the defaults in the place of a folder or a FIFO at the file.
        const bool noSettings = !*c.at && !c.backupText;
        EXPECT_EQ(result.noSettings,
                  noSettings ? "The settings file cannot be read, as it is " + kind +
                                   ", and there is no backup, so Tarvocom ends rather than start on the default "
                                   "settings: " +
                                   file
                             : std::string());
        const std::vector<std::string> saving = ConfigFile::savingProblems(rowTree, file);
        EXPECT_TRUE(result.problems.empty());
        if (*c.at) {
            EXPECT_TRUE(result.savesBlocked.empty());
            EXPECT_EQ(saving, std::vector<std::string>{sentence});
        } else {
            EXPECT_EQ(result.savesBlocked,
                      std::vector<std::string>{c.backupText ? said + "; the settings are read from its backup: " + odd
                                                            : sentence});
            EXPECT_TRUE(saving.empty());
        }

        EXPECT_EQ(ConfigFile::save(rowTree, file, logger).failure, sentence);
        struct stat status {};
        ASSERT_EQ(lstat(odd.c_str(), &status), 0);
        EXPECT_EQ(c.fifo ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode), true);
        if (*c.at) {
            EXPECT_EQ(TempFolder::read(file), text);
        }
    }
}

// Settings as people keep them, through the load and the save: a link that
// a dotfile manager made is read and saved through (the link stays, the file
// it leads to holds the change, its ".NEW" and ".bak" are beside that file);
// a link at the new copy or the backup, dangling or not, is removed as a name
// and never followed; a CR inside a line of an LF file is a character of that
// line, as an editor shows it; a line that means nothing to the reader is
// warned with its number, and such a file is copied aside before the save.
TEST_F(SettingsFileTest, SettingsAreReadAndSavedWhereTheFileIsAndAsAnEditorShowsIt)
{
    struct Row {
        const char* what;
        std::string file;       // the text of the file the settings live in
        bool linked;            // the settings path is a link to that file in another folder
        const char* linkAt;     // a link beside the settings path at this suffix
        const char* linkTo;     // where it leads: another file, or nothing
        const char* oddAt;      // a folder beside the file the settings live in at this suffix
        std::string whitelist;  // as stored after the load, and saved
        std::vector<std::string> warnings;
    };
    const std::string lines = "[Input sound card]\nGain=2\n[Web interface]\nWhitelist=10.1.2.3\n";
    const Row rows[] = {
        {"a link to a regular file", lines, true, nullptr, nullptr, nullptr, "10.1.2.3", {}},
        {"a link whose file has a folder at its new copy", lines, true, nullptr, nullptr, ".NEW", "10.1.2.3", {}},
        {"a link at the new copy", lines, false, ".NEW", "../dotfiles/victim.txt", nullptr, "10.1.2.3", {}},
        {"a dangling link at the new copy", lines, false, ".NEW", "../dotfiles/gone.txt", nullptr, "10.1.2.3", {}},
        {"a link at the backup", lines, false, ".bak", "../dotfiles/victim.txt", nullptr, "10.1.2.3", {}},
        {"a dangling link at the backup", lines, false, ".bak", "../dotfiles/gone.txt", nullptr, "10.1.2.3", {}},
        {"a CR inside a line of an LF file",
         "[Input sound card]\nGain=2\n[Web interface]\nWhitelist=10.77.0.2\r10.77.0.3 10.77.0.4\nPort=9000\n",
         false, nullptr, nullptr, nullptr, "10.77.0.2?10.77.0.3 10.77.0.4",
         {"line 4: Whitelist \"10.77.0.2\\x0d10.77.0.3 10.77.0.4\" holds a control character; it is stored as \"?\""}},
        {"a line without =",
         "[Input sound card]\r\nGain=2\r\n\r\n; a comment\r\n  # another\r\n \t\r\n[Web interface]\r\n"
         "Whitelist 10.1.2.4\r\nWhitelist=10.1.2.3\r\n",
         false, nullptr, nullptr, nullptr, "10.1.2.3",
         {"line 8: \"Whitelist 10.1.2.4\" is neither a section, a setting (key=value) nor a comment; it is ignored"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder home;
        ASSERT_EQ(mkdir(home.file("config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.file("dotfiles").c_str(), 0700), 0);
        const std::string settings = home.file("config/tarvocom.ini");
        const std::string file = row.linked ? home.file("dotfiles/tarvocom.ini") : settings;
        const std::string victim = home.file("dotfiles/victim.txt");
        TempFolder::write(file, row.file);
        TempFolder::write(victim, "mine\n");
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        if (row.linked) {
            ASSERT_EQ(symlink("../dotfiles/tarvocom.ini", settings.c_str()), 0);
        }
        if (row.linkAt) {
            ASSERT_EQ(symlink(row.linkTo, (settings + row.linkAt).c_str()), 0);
        }
        if (row.oddAt) {
            ASSERT_EQ(mkdir((file + row.oddAt).c_str(), 0700), 0);
        }

        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        // Resolved once, as the lock does.
        const std::string locked = ConfigFile::fileBehind(settings);
        ConfigFile::loadAndApply(rowTree, locked, logger);
        EXPECT_EQ(storedSetting(rowTree, kGainId), "2");
        EXPECT_EQ(storedSetting(rowTree, 4121), row.whitelist);
        log.flushLog();
        int strayLines = 0;
        for (const std::string& warning : row.warnings) {
            EXPECT_EQ(log.capture->count("Settings file " + file + ", " + warning), 1) << warning;
            strayLines += warning.find("is neither a section") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(log.capture->count("is neither a section"), strayLines);
        log.capture->clear();

        rowTree.findById(kGainId)->setFromText(0, "3");
        const std::vector<std::string> saving = ConfigFile::savingProblems(rowTree, locked);
        const bool saved = static_cast<bool>(ConfigFile::save(rowTree, locked, logger));
        EXPECT_EQ(saved, row.oddAt == nullptr);
        if (row.oddAt) {
            // The file's own ".NEW" is the one in the way: named at the start and by the failed save.
            EXPECT_EQ(saving, std::vector<std::string>{"A settings path is not a regular file (it is a folder), so "
                                                       "it is never moved and changes will not be kept until it is "
                                                       "removed: " +
                                                       file + row.oddAt});
            EXPECT_EQ(TempFolder::read(file), row.file);
        } else {
            EXPECT_TRUE(saving.empty());
            const std::string text = TempFolder::read(file);
            EXPECT_NE(text.find("\r\nGain=3\r\n"), std::string::npos);
            EXPECT_NE(text.find("\r\nWhitelist=" + row.whitelist + "\r\n"), std::string::npos);
            EXPECT_EQ(TempFolder::mode(file), 0600u);
        }
        struct stat status {};
        ASSERT_EQ(lstat(settings.c_str(), &status), 0);
        EXPECT_EQ(S_ISLNK(status.st_mode), row.linked);
        EXPECT_EQ(TempFolder::read(victim), "mine\n");
        EXPECT_EQ(TempFolder::mode(victim), 0644u);
        // Nothing is left beside the file the settings live in but what the row put there.
        // A file read only in part leaves its copy (the time in its name aside).
        std::vector<std::string> left;
        for (const char* folder : {"config", "dotfiles"})
            for (const auto& entry : std::filesystem::directory_iterator(home.file(folder))) {
                const std::string name = entry.path().filename().string();
                const std::size_t copy = name.find(".read-in-part-");
                left.push_back(std::string(folder) + "/" + (copy == std::string::npos ? name : name.substr(0, copy + 14)));
            }
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected{"config/tarvocom.ini", "dotfiles/victim.txt"};
        if (!row.warnings.empty()) expected.push_back("config/tarvocom.ini.read-in-part-");
        if (row.linked) expected.push_back("dotfiles/tarvocom.ini");
        if (row.oddAt) expected.push_back("dotfiles/tarvocom.ini" + std::string(row.oddAt));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}

// The link is resolved once, when the lock is taken, and a save never
// renames over a name that is still a link: a link whose file was missing
// then stays a link when the file comes back, and a link that takes the
// file's name in the middle of a save is put back, not replaced by a file.
TEST_F(SettingsFileTest, ALinkIsResolvedOnceAndNeverSavedOver)
{
    const std::string lines = "[Input sound card]\r\nGain=2\r\n";
    for (const bool missingAtTheLock : {true, false}) {
        SCOPED_TRACE(missingAtTheLock ? "the file comes back between the load and the save"
                                      : "a link takes the file's name during the save");
        TempFolder home;
        const std::string settings = home.file("tarvocom.ini");
        const std::string file = home.file("dotfiles.ini");
        const std::string theirs = home.file("theirs.ini");
        ASSERT_EQ(symlink("dotfiles.ini", settings.c_str()), 0);
        TempFolder::write(theirs, lines);
        if (!missingAtTheLock) TempFolder::write(file, lines);
        const std::string locked = ConfigFile::fileBehind(settings);
        EXPECT_EQ(locked, missingAtTheLock ? settings : file);

        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        const ConfigFile::LoadResult result = ConfigFile::loadAndApply(rowTree, locked, logger);
        EXPECT_EQ(storedSetting(rowTree, kGainId), missingAtTheLock ? "1" : "2");
        EXPECT_TRUE(result.problems.empty());
        EXPECT_EQ(result.savesBlocked.size(), missingAtTheLock ? 1u : 0u);
        if (missingAtTheLock) TempFolder::write(file, lines);
        const auto linkTakesTheName = [&] {
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(symlink("theirs.ini", file.c_str()), 0);
        };
        rowTree.findById(kGainId)->setFromText(0, "3");
        const std::string reason = missingAtTheLock ? "a link that led to no regular file when the settings were locked"
                                                    : "a link";
        EXPECT_EQ(ConfigFile::save(rowTree, locked, logger,
                                   missingAtTheLock ? std::function<void()>() : linkTakesTheName)
                      .failure,
                  "A settings path is not a regular file (it is " + reason +
                      "), so it is never moved and changes will not be kept until it is removed: " + locked);
        for (const std::string& link : {settings, missingAtTheLock ? settings : file}) {
            struct stat status {};
            ASSERT_EQ(lstat(link.c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
        }
        EXPECT_EQ(TempFolder::read(missingAtTheLock ? file : theirs), lines);
        EXPECT_FALSE(TempFolder::exists(locked + ".bak"));
    }
}

// Every file in folder with its bytes, by name.
std::vector<std::pair<std::string, std::string>> filesIn(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.emplace_back(entry.path().string(), TempFolder::read(entry.path()));
    std::sort(files.begin(), files.end());
    return files;
}

// A file the settings take only in part (a line dropped, a value refused, a
// CR inside a line, as files with CR lines that an LF editor or a shell
// appended to leave them) is kept whole beside it, named in the log and in
// the problems for the error list, before any save replaces it; what could
// be read is used. A restart names the same copy, and a save adds none. A
// file nothing can be read from is kept aside whole and starts in stream
// format 1; CRs that end the last line are its line end.
TEST_F(SettingsFileTest, AFileReadOnlyInPartIsKeptWholeBesideItBeforeASave)
{
    constexpr int32_t kWhitelistId = 4121;
    constexpr int32_t kEnabled0 = 4217;
    const std::string crFile = "[Input sound card]\rGain=3\r[Web interface]\rPort=9090\rWhitelist=10.1.2.3\r";
    enum Fate { Whole, CopiedAside, MovedAside };
    struct Row {
        const char* what;
        std::string file;
        Fate fate;
        const char* gain; // as used after the load
        const char* port;
    };
    const Row rows[] = {
        {"a CR file with a setting appended on a line of its own", crFile + "\nGain=2\n", CopiedAside, "2", "8080"},
        {"a CR file with a section and a setting appended", crFile + "[Web interface]\nWhitelist=10.9.9.9\n",
         CopiedAside, "1", "8080"},
        {"a CR file whose first line is a comment, a setting appended",
         "; station settings\r" + crFile + "Gain=2\n", MovedAside, "1", "8080"},
        {"a CR file with an LF line added at the top", "Gain=2\n" + crFile, CopiedAside, "1", "8080"},
        {"a CR inside a destination's line",
         "[Orvane Tarvocom Encoder]\nOrvane Tarvocom Enabled 0=1\nOrvane Tarvocom Port 0=9000\r9001\n"
         "[Web interface]\nPort=9090\n",
         CopiedAside, "1", "9090"},
        {"a last line ending in CRs", "[Input sound card]\nGain=2\n[Web interface]\nPort=9090\r\r", Whole, "2", "9090"},
        {"a section line without its ]", "[Input sound card]\nGain=2\n[Web interface\nPort=9090\n", CopiedAside, "2",
         "8080"},
        {"a misspelt key", "[Input sound card]\nGian=2\n[Web interface]\nPort=9090\n", CopiedAside, "1", "9090"},
        {"a comment longer than a setting with a setting inside",
         "[Web interface]\n;" + std::string(kLongestSettingLine - 1, 'c') + "Port=18692\nPort=9090\n", Whole, "1",
         "9090"},
        {"a setting longer than any setting can be",
         "[Web interface]\nPort=9090\nWhitelist=" + std::string(kLongestSettingLine, '1') + "Port=18692\n",
         CopiedAside, "1", "9090"},
        {"a value a list refuses",
         "[Orvane Tarvocom Encoder]\nOrvane Tarvocom  version=9\n[Web interface]\nPort=9090\n", CopiedAside, "1",
         "9090"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.capture->clear();
        LoadedFile loaded(row.file, logger);
        const TempFolder& folder = loaded.folder;
        const std::string& file = loaded.file;
        ParamTree& rowTree = loaded.tree;
        const ConfigFile::LoadResult& result = loaded.result;
        EXPECT_EQ(storedSetting(rowTree, kGainId), row.gain);
        EXPECT_EQ(storedSetting(rowTree, kWebPortId), row.port);
        EXPECT_EQ(storedSetting(rowTree, kWhitelistId), "/0");
        EXPECT_EQ(storedSetting(rowTree, kEnabled0), "0");
        if (row.fate == Whole) {
            EXPECT_TRUE(result.problems.empty());
            ASSERT_TRUE(ConfigFile::save(rowTree, file, logger));
            EXPECT_EQ(filesIn(folder.path()).size(), 1u);
            continue;
        }
        // Where the user's file is now, and the sentence that says so.
        const auto files = filesIn(folder.path());
        ASSERT_EQ(files.size(), row.fate == CopiedAside ? 2u : 1u);
        const std::string kept = files.back().first;
        EXPECT_EQ(files.back().second, row.file);
        const std::string kind = row.fate == CopiedAside ? ".read-in-part-20" : ".unreadable-20";
        EXPECT_EQ(kept.rfind(file + kind, 0), 0u) << kept;
        ASSERT_EQ(result.problems.size(), 1u);
        EXPECT_NE(result.problems[0].find(row.fate == CopiedAside
                                              ? "The settings file is read only in part and is kept whole as " +
                                                    nameInFolder(kept) + ";"
                                              : ", and is kept as " + nameInFolder(kept) + ": " + file),
                  std::string::npos)
            << result.problems[0];
        log.flushLog();
        EXPECT_EQ(log.capture->count(result.problems[0]), 1);
        if (row.fate == MovedAside) {
            EXPECT_EQ(rowTree.find<PEnum>(kStreamVersionId)->currentValue(), 1);
        }

        // A restart on the same file names the same copy; saves keep it.
        if (row.fate == CopiedAside) {
            AppContext againOwner;
            ParamTree again{&againOwner, loggingTo(logger)};
            EXPECT_EQ(ConfigFile::loadAndApply(again, file, logger).problems, result.problems);
        }
        rowTree.findById(kGainId)->setFromText(0, "4");
        ASSERT_TRUE(ConfigFile::save(rowTree, file, logger));
        ASSERT_TRUE(ConfigFile::save(rowTree, file, logger));
        const auto after = filesIn(folder.path());
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after.back(), files.back());
        EXPECT_NE(after.front().second.find("\r\nGain=4\r\n"), std::string::npos);
    }
}

// A file edited into one read only in part while the program runs is copied
// aside by the next save, which says where.
TEST_F(SettingsFileTest, AFileEditedIntoOneReadInPartIsCopiedAsideByTheSave)
{
    const std::string edited = "[Input sound card]\nGain=2\nstray\n";
    TempFolder::write(path, edited);
    ASSERT_TRUE(ConfigFile::save(tree, path, logger));
    const auto files = filesIn(temp.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back().second, edited);
    log.flushLog();
    EXPECT_EQ(log.capture->count("The settings file would be read only in part and is kept whole as " +
                                 nameInFolder(files.back().first) + "; nothing of it is used: " + path),
              1);
}

// A file system that refuses the no-replace flag of a rename (FUSE, NFS,
// CIFS answer EINVAL): saves and keeping a file aside still work, and a name
// that a link took is still never renamed over.
TEST_F(SettingsFileTest, WhereTheNoReplaceFlagIsRefusedSavesStillWorkAndNeverGoOverALink)
{
    struct RefusedFlag {
        RefusedFlag(platform::RenameWithFlagCall call) { platform::setRenameWithFlagCallForTests(call); }
        ~RefusedFlag() { platform::setRenameWithFlagCallForTests(nullptr); }
    };
    {
        RefusedFlag refused([](const char*, const char*) {
            errno = EINVAL;
            return -1;
        });
        tree.findById(kGainId)->setFromText(0, "2");
        TempFolder::write(path, "[Input sound card]\r\nGain=3\r\n");
        ASSERT_TRUE(ConfigFile::save(tree, path, logger));
        EXPECT_NE(TempFolder::read(path).find("\r\nGain=2\r\n"), std::string::npos);
        EXPECT_EQ(filesIn(temp.path()).size(), 1u);

        const std::string notText = std::string("[Input sound card]\r\nGain=3\r\n") + '\0';
        TempFolder::write(path, notText);
        ASSERT_TRUE(ConfigFile::save(tree, path, logger));
        const auto files = filesIn(temp.path());
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.back().second, notText);
    }
    // A link takes the name right before the final rename.
    TempFolder::write(temp.file("theirs.ini"), "mine\n");
    RefusedFlag refused([](const char*, const char* to) {
        if (std::string(to).ends_with("tarvocom.ini")) symlink("theirs.ini", to);
        errno = EINVAL;
        return -1;
    });
    EXPECT_EQ(ConfigFile::save(tree, path, logger).failure,
              "Failed to save settings (cannot put the new copy in place: File exists), so changes will not be kept "
              "until a save works: " +
                  path + ".NEW");
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(TempFolder::read(temp.file("theirs.ini")), "mine\n");
}

// The same through a real FUSE mount (bindfs refuses the rename flag and has
// no unnamed files): the start's check finds nothing to say and leaves
// nothing behind, and saves work.
TEST_F(SettingsFileTest, OnAFuseMountTheChecksFindNothingAndSavesWork)
{
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 || std::system("command -v bindfs >/dev/null") != 0)
        GTEST_SKIP() << "needs root, /dev/fuse and bindfs";
    const std::string back = temp.file("back");
    const std::string mounted = temp.file("mounted");
    ASSERT_EQ(mkdir(back.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
    ASSERT_EQ(std::system(("bindfs " + back + " " + mounted).c_str()), 0);
    struct Unmount {
        std::string at;
        ~Unmount() { std::system(("fusermount -u " + at).c_str()); }
    } unmount{mounted};
    const std::string file = mounted + "/tarvocom.ini";
    EXPECT_TRUE(ConfigFile::savingProblems(tree, file).empty());
    EXPECT_TRUE(std::filesystem::is_empty(back));
    TempFolder::write(file, "[Input sound card]\nGain=3\nstray\n");
    ConfigFile::loadAndApply(tree, file, logger);
    tree.findById(kGainId)->setFromText(0, "2");
    ASSERT_TRUE(ConfigFile::save(tree, file, logger));
    EXPECT_NE(TempFolder::read(file).find("\r\nGain=2\r\n"), std::string::npos);
    const auto files = filesIn(back);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back().second, "[Input sound card]\nGain=3\nstray\n");
}

// A file full of lines the reader ignores names the first few and then says
// how many more there are, rather than filling the log.
TEST_F(SettingsFileTest, ManyStrayLinesAreSummedUp)
{
    std::string text = "[Input sound card]\nGain=2\n";
    for (int i = 0; i < 1000; ++i) text += "stray\n";
    TempFolder::write(path, text);
    ConfigFile::loadAndApply(tree, path, logger);
    log.flushLog();
    EXPECT_EQ(log.capture->count("is neither a section"), 10);
    EXPECT_EQ(log.capture->count("Settings file " + path + ", line 12: \"stray\""), 1);
    EXPECT_EQ(log.capture->count("Settings file " + path + ": 990 more lines are ignored"), 1);
}

// The check of the folder leaves nothing behind, and finds a folder that is
// missing or a name whose new copy's name its file system refuses: a new
// copy's name of the longest length the folder takes passes, one more
// character does not.
TEST_F(SettingsFileTest, AFolderThatTakesSavesHasNoSavingProblemsAndKeepsNoProbe)
{
    EXPECT_TRUE(ConfigFile::savingProblems(tree, path).empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    EXPECT_EQ(ConfigFile::savingProblems(tree, temp.file("missing/tarvocom.ini")),
              std::vector<std::string>{
                  "The settings folder cannot take a save (No such file or directory), so changes will not be kept: " +
                  temp.file("missing")});
    const auto longestName = static_cast<std::size_t>(pathconf(temp.path().c_str(), _PC_NAME_MAX));
    const std::string tooLong =
        "The settings folder cannot take a save (File name too long), so changes will not be kept: " + temp.path();
    const struct {
        std::size_t newCopyName;
        std::vector<std::string> problems;
    } rows[] = {{longestName, {}}, {longestName + 1, {tooLong}}, {longestName + 6, {tooLong}}};
    for (const auto& row : rows) {
        const std::string file = std::string(row.newCopyName - std::string(".i.NEW").size(), 's') + ".i";
        EXPECT_EQ(ConfigFile::savingProblems(tree, temp.file(file)), row.problems) << row.newCopyName;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(SettingsFileTest, NoFileAndNoBackupLeavesTheDefaults)
{
    const ConfigFile::LoadResult result = ConfigFile::loadAndApply(tree, path, logger);
    EXPECT_FALSE(result.found);
    EXPECT_EQ(tree.serializeSettings(), savedText());
    EXPECT_EQ(tree.find<PEnum>(kStreamVersionId)->currentValue(), 3);
}

// With the settings file missing, the backup a save that did not finish left
// is all there is of the settings. Read only in part or not text, where it
// cannot be kept aside (a name too long for the copy's), it is never saved
// over, and no save removes it, also once a file is put back: the start says
// that changes will not be kept and why, in words the error list shows
// whole before the long path, also a start that finds the file put back,
// which then uses nothing of the backup and says so.
TEST_F(SettingsFileTest, ABackupThatCannotBeKeptAsideIsNeverRemovedByASaveAndTheStartSaysSo)
{
    struct Row {
        const char* what;
        std::string backup;
        const char* said;
        const char* saidBesideAFile;
    };
    const char* notText = "Changes will not be kept: the settings backup cannot be read, as it holds a NUL byte, which "
                          "text never holds, nor moved aside (File name too long), so it is never saved over";
    const Row rows[] = {
        {"read only in part", "[Input sound card]\nGain=2\nstray\n",
         "Changes will not be kept: the settings backup is read only in part and cannot be copied aside (File name "
         "too long), so it is never saved over",
         "Changes will not be kept: the settings backup would be read only in part and cannot be copied aside (File "
         "name too long), so it is never saved over; nothing of it is used"},
        {"not text", std::string("[Input sound card]\nGain=2\0\n", 27), notText, notText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const TempFolder folder;
        // ".NEW" and ".bak" fit behind it; ".read-in-part-<time>" and ".unreadable-<time>" do not.
        const std::string file = folder.file(std::string(236, 's') + ".ini");
        const std::string entry = std::string(row.said) + ": " + file + ".bak";
        TempFolder::write(file + ".bak", row.backup);
        AppContext rowOwner;
        ParamTree rowTree{&rowOwner, loggingTo(logger)};
        const ConfigFile::LoadResult result = ConfigFile::loadAndApply(rowTree, file, logger);
        EXPECT_TRUE(result.problems.empty());
        EXPECT_EQ(result.savesBlocked, std::vector<std::string>{entry});
        EXPECT_NE(shownInErrorList(entry).find(row.said), std::string::npos);
        EXPECT_FALSE(ConfigFile::save(rowTree, file, logger));
        EXPECT_EQ(TempFolder::read(file + ".bak"), row.backup);
        EXPECT_EQ(filesIn(folder.path()).size(), 1u);
        TempFolder::write(file, "[Input sound card]\nGain=3\n");
        EXPECT_FALSE(ConfigFile::save(rowTree, file, logger));
        EXPECT_EQ(TempFolder::read(file + ".bak"), row.backup);

        AppContext againOwner;
        ParamTree again{&againOwner, loggingTo(logger)};
        EXPECT_EQ(ConfigFile::loadAndApply(again, file, logger).savesBlocked,
                  std::vector<std::string>{std::string(row.saidBesideAFile) + ": " + file + ".bak"});
        EXPECT_EQ(storedSetting(again, kGainId), "3");
    }
}

// A backup that a save which did not finish left beside a file that was
// read is said at the start and kept whole before the first save removes
// it; none of its settings is used, and the sentence says so.
TEST_F(SettingsFileTest, ABackupBesideAGoodFileIsKeptWholeAndSaidToBeUnused)
{
    const std::string backup = "[Input sound card]\nGain=2\nstray\n";
    TempFolder::write(path, "[Input sound card]\r\nGain=3\r\n");
    TempFolder::write(path + ".bak", backup);
    const ConfigFile::LoadResult result = ConfigFile::loadAndApply(tree, path, logger);
    EXPECT_EQ(stored(kGainId), "3");
    EXPECT_TRUE(result.savesBlocked.empty());
    auto files = filesIn(temp.path());
    ASSERT_EQ(files.size(), 3u);
    const std::string copy = files.back().first;
    EXPECT_EQ(files.back().second, backup);
    EXPECT_EQ(result.problems, std::vector<std::string>{"The settings backup would be read only in part and is kept "
                                                        "whole as " +
                                                        nameInFolder(copy) + "; nothing of it is used: " + path +
                                                        ".bak"});
    ASSERT_TRUE(ConfigFile::save(tree, path, logger));
    files = filesIn(temp.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back(), std::make_pair(copy, backup));
}

// The error list shows the first 256 characters of a line. In a settings
// folder whose path alone fills them, every entry the start makes still
// shows what happened and why, what becomes of the file, the name of a copy
// kept beside it, and whether changes will be kept: the path comes last.
TEST_F(SettingsFileTest, AnErrorListEntryShowsItsReasonAndItsCopyBeforeALongPath)
{
    std::string deep = temp.path();
    while (deep.size() < 300) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    struct Row {
        const char* what;
        std::string file; // written at the settings path and read
        std::string_view odd; // else what the check of saves finds: a folder at the backup, or no settings folder
        const char* said;
    };
    const Row rows[] = {
        {"a file that is not text", std::string("[Input sound card]\nGain=2\n\0", 27), "",
         "The settings file cannot be read, as it holds a NUL byte, which text never holds, and is kept as "
         "tarvocom.ini.unreadable-20"},
        {"a file read only in part", "[Input sound card]\nGain=2\nstray\n", "",
         "The settings file is read only in part and is kept whole as tarvocom.ini.read-in-part-20"},
        {"a folder at the backup", "", ".bak",
         "A settings path is not a regular file (it is a folder), so it is never moved and changes will not be kept "
         "until it is removed"},
        {"a settings folder that cannot take a save", "", "missing",
         "The settings folder cannot take a save (No such file or directory), so changes will not be kept"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = deep + "/" + std::to_string(&row - rows);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string file = folder + (row.odd == "missing" ? "/missing" : "") + "/tarvocom.ini";
        std::vector<std::string> problems;
        if (row.odd.empty()) {
            TempFolder::write(file, row.file);
            AppContext rowOwner;
            ParamTree rowTree{&rowOwner, loggingTo(logger)};
            problems = ConfigFile::loadAndApply(rowTree, file, logger).problems;
        } else {
            if (row.odd == ".bak") {
                ASSERT_EQ(mkdir((file + ".bak").c_str(), 0700), 0);
            }
            problems = ConfigFile::savingProblems(tree, file);
        }
        ASSERT_EQ(problems.size(), 1u);
        const std::string& problem = problems[0];
        const std::size_t pathAt = problem.find(": " + folder);
        ASSERT_NE(pathAt, std::string::npos) << problem;
        EXPECT_EQ(problem.rfind(row.said, 0), 0u) << problem;
        EXPECT_NE(shownInErrorList(problem).find(problem.substr(0, pathAt)), std::string::npos) << problem;
    }
}

TEST_F(SettingsFileTest, FailedSaveIsReportedAndKeepsTheLastGoodFile)
{
    // A name too long to take ".NEW" behind it: the new copy cannot be
    // written, also by root.
    const std::string file = temp.file(std::string(251, 's') + ".i");
    TempFolder::write(file, "[Input sound card]\r\nGain=2\r\n");
    EXPECT_EQ(ConfigFile::save(tree, file, logger).failure,
              "Failed to save settings (cannot write the new copy: File name too long), so changes will not be kept "
              "until a save works: " +
                  file + ".NEW");
    EXPECT_EQ(TempFolder::read(file), "[Input sound card]\r\nGain=2\r\n");
}

} // namespace
