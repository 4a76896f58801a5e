#include "app/config_paths.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct LocationCase {
    const char* configHome;
    const char* home;
    const char* executable;
    const char* settingsFile; // relative to the temporary folder, "" for the working folder
    const char* logPath;
};

TEST(ConfigPaths, SettingsFileAndLogFolderFollowTheEnvironment)
{
    const LocationCase cases[] = {
        {"X", "H", "/usr/bin/tarvocom", "X/tarvocom/tarvocom.ini", "X/tarvocom/tarvocom.log"},
        {"", "H", "/usr/bin/tarvocom", "H/.config/tarvocom/tarvocom.ini", "H/.config/tarvocom/tarvocom.log"},
        {"X", "H", "/opt/my.tools/enc", "X/tarvocom/enc.ini", "X/tarvocom/enc.log"},
        {"X", "H", "/opt/bin/enc.bin", "X/tarvocom/enc.ini", "X/tarvocom/enc.log"},
        {"X", "H", "", "X/tarvocom/Tarvocom_Encoder.ini", "X/tarvocom/Tarvocom_Encoder.log"},
        {"X", "H", "/opt/bin/.hidden", "X/tarvocom/.hidden.ini", "X/tarvocom/.hidden.log"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(std::string(c.configHome) + "|" + c.home + "|" + c.executable);
        TempFolder temp;
        const auto under = [&](const char* name) { return *name ? temp.file(name) : std::string(); };
        ConfigPaths paths;
        paths.locate({under(c.configHome), under(c.home), c.executable, temp.file("etc")});
        EXPECT_EQ(paths.userSettingsFile(), temp.file(c.settingsFile));
        EXPECT_EQ(paths.logPath(), temp.file(c.logPath));
        const std::string folder = paths.userSettingsFile().substr(0, paths.userSettingsFile().rfind('/'));
        EXPECT_EQ(TempFolder::mode(folder), 0700u);
        EXPECT_EQ(paths.fallbackNote(), "");
    }
}

// Started without HOME, by a service manager say: the account's home folder
// from the user database takes its place, and the log is told so.
TEST(ConfigPaths, WithoutHomeVariablesTheAccountsHomeFolderHoldsTheFiles)
{
    TempFolder temp;
    ConfigPaths paths;
    paths.locate({"", "", "/usr/bin/tarvocom", temp.file("etc"), temp.file("A")});
    EXPECT_EQ(paths.userSettingsFile(), temp.file("A/.config/tarvocom/tarvocom.ini"));
    EXPECT_EQ(paths.logPath(), temp.file("A/.config/tarvocom/tarvocom.log"));
    EXPECT_EQ(TempFolder::mode(temp.file("A/.config/tarvocom")), 0700u);
    EXPECT_EQ(paths.fallbackNote(), "Neither XDG_CONFIG_HOME nor HOME is set; settings and logs go to " +
                                        temp.file("A/.config/tarvocom") + ", below the account's home folder");
}

TEST(ConfigPaths, WithoutAnyFolderTheWorkingFolderHoldsTheFile)
{
    ConfigPaths paths;
    paths.locate({"", "", "/usr/bin/tarvocom", "/nonexistent"});
    EXPECT_EQ(paths.userSettingsFile(), "tarvocom.ini");
    EXPECT_EQ(paths.logPath(), "tarvocom.log");
    EXPECT_EQ(paths.fallbackNote(), "Neither XDG_CONFIG_HOME nor HOME is set and the account has no home folder; "
                                    "settings and logs go to the working folder " +
                                        std::filesystem::current_path().string());
}

struct InstanceCase {
    int32_t index;
    const char* settingsFile; // relative to the temporary folder
    const char* logPath;
};

// Every instance but the first has its files in a folder of their own beside
// the first one's file, made as they are located; the common file follows.
TEST(ConfigPaths, InstancesAboveTheFirstHaveAFolderOfTheirOwn)
{
    const InstanceCase cases[] = {
        {0, "x/tarvocom/enc.ini", "x/tarvocom/enc.log"},
        {1, "x/tarvocom/enc.instances/instance_002.ini", "x/tarvocom/enc.instances/instance_002.log"},
        {41, "x/tarvocom/enc.instances/instance_042.ini", "x/tarvocom/enc.instances/instance_042.log"},
        {1234, "x/tarvocom/enc.instances/instance_1235.ini", "x/tarvocom/enc.instances/instance_1235.log"},
    };
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(c.index);
        TempFolder temp;
        std::filesystem::create_directory(temp.file("etc"));
        ConfigPaths paths(c.index);
        paths.locate({temp.file("x"), "", "/opt/enc", temp.file("etc")});
        EXPECT_EQ(paths.instanceIndex(), c.index);
        EXPECT_EQ(paths.userSettingsFile(), temp.file(c.settingsFile));
        EXPECT_EQ(paths.logPath(), temp.file(c.logPath));
        const std::string common = paths.commonSettingsFile();
        EXPECT_EQ(common, temp.file("etc/" + std::string(c.settingsFile).substr(sizeof "x/tarvocom")));
        EXPECT_EQ(TempFolder::exists(temp.file("x/tarvocom/enc.instances")), c.index > 0);
        EXPECT_EQ(TempFolder::exists(temp.file("etc/enc.instances")), c.index > 0);
    }
}

TEST(ConfigPaths, AnInstanceFileIsCutLikeEveryPath)
{
    TempFolder temp;
    const std::string longFolder = temp.file(std::string(200, 'f'));
    const std::string path = longFolder + "/" + std::string(200, 'g') + "/" + std::string(200, 'h');
    EXPECT_EQ(ConfigPaths(1).appendInstanceFile(path), (path + ".instances/instance_002.ini").substr(0, 511));
    EXPECT_EQ(ConfigPaths(0).appendInstanceFile(path), (path + ".ini").substr(0, 511));
}

struct RedirectCase {
    const char* fileText;
    bool redirected;
};

TEST(ConfigPaths, CommonFileRedirectsWithAUserPathLine)
{
    const RedirectCase cases[] = {
        {"UserPath=/srv/cfg/enc.ini\r\n", true},
        {"UserPath=/srv/cfg/enc.ini", true},
        {"UserPath=E", false},           // 10 bytes: too short
        {"userpath=/srv/cfg/enc.ini", false},
        {" UserPath=/srv/cfg/enc.ini", false},
        {"Other=1\nUserPath=/srv/cfg/enc.ini", false},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.fileText);
        TempFolder temp;
        std::filesystem::create_directory(temp.file("etc"));
        TempFolder::write(temp.file("etc/enc.ini"), c.fileText);
        ConfigPaths paths;
        paths.locate({temp.file("x"), "", "/opt/enc", temp.file("etc")});
        EXPECT_EQ(paths.commonSettingsFile(), temp.file("etc/enc.ini"));
        EXPECT_EQ(paths.userSettingsFile(), c.redirected ? "/srv/cfg/enc.ini" : temp.file("x/tarvocom/enc.ini"));
        EXPECT_EQ(paths.logPath(), c.redirected ? "/srv/cfg/enc.log" : temp.file("x/tarvocom/enc.log"));
    }
}

// A common file that is there but cannot be read is no file: the settings
// it may name are not known, which the paths say, naming it and why.
TEST(ConfigPaths, ACommonFileThatCannotBeReadIsSaid)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.file("etc/enc.ini"));
    ConfigPaths paths;
    paths.locate({temp.file("x"), "", "/opt/enc", temp.file("etc")});
    EXPECT_EQ(paths.redirectProblem(), "The settings redirect file cannot be read, as reading it fails (Is a "
                                       "directory), so Tarvocom ends rather than start on settings it may not be "
                                       "meant to use: " +
                                           temp.file("etc/enc.ini"));
    std::filesystem::remove(temp.file("etc/enc.ini"));
    paths.locate({temp.file("x"), "", "/opt/enc", temp.file("etc")});
    EXPECT_EQ(paths.redirectProblem(), "");
    paths.locate({temp.file("x"), "", "/opt/enc", temp.file("no-such-folder")});
    EXPECT_EQ(paths.redirectProblem(), "");
}

// Opens the FIFO at path for writing and closes it again, which ends a
// read that waits on it.
void releaseReaderOf(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
}

struct CommonFileCase {
    const char* what;
    std::function<void(const std::string& path, const TempFolder& temp)> make;
    const char* problem; // empty: the file is read, or is none
    bool redirected;
};

// The common file is read as a regular file, also through a link: a FIFO
// or a device at its name (or behind its link) is never waited on or read
// but said, and the start ends promptly; a link that leads nowhere is no
// file. The read is bounded by the test: a wait on the FIFO is ended.
TEST(ConfigPaths, ACommonFileThatIsNoRegularFileIsSaidAndNeverWaitedOn)
{
    const auto link = [](const std::string& target) {
        return [target](const std::string& path, const TempFolder&) { std::filesystem::create_symlink(target, path); };
    };
    const CommonFileCase cases[] = {
        {"a FIFO", [](const std::string& path, const TempFolder&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "as it is no regular file", false},
        {"a link to a device", link("/dev/null"), "as it is no regular file", false},
        {"a link to nothing", link("/no/such/file"), "", false},
        {"a link to a redirect",
         [](const std::string& path, const TempFolder& temp) {
             TempFolder::write(temp.file("redirect"), "UserPath=/srv/cfg/enc.ini\n");
             std::filesystem::create_symlink(temp.file("redirect"), path);
         },
         "", true},
    };
    for (const CommonFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        std::filesystem::create_directory(temp.file("etc"));
        const std::string common = temp.file("etc/enc.ini");
        c.make(common, temp);
        ConfigPaths paths;
        auto located = std::async(std::launch::async,
                                  [&] { paths.locate({temp.file("x"), "", "/opt/enc", temp.file("etc")}); });
        if (located.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            releaseReaderOf(common);
            located.get();
            FAIL() << "the start waited on the common file";
        }
        located.get();
        const std::string said = std::string("The settings redirect file cannot be read, ") + c.problem +
                                 ", so Tarvocom ends rather than start on settings it may not be meant to use: " +
                                 common;
        EXPECT_EQ(paths.redirectProblem(), *c.problem == 0 ? "" : said);
        EXPECT_EQ(paths.userSettingsFile(), c.redirected ? "/srv/cfg/enc.ini" : temp.file("x/tarvocom/enc.ini"));
    }
}

TEST(ConfigPaths, RedirectKeepsAPathEndingInAnUtf8Character)
{
    TempFolder temp;
    std::filesystem::create_directory(temp.file("etc"));
    TempFolder::write(temp.file("etc/enc.ini"), "UserPath=/srv/caf\xC3\xA9\n");
    ConfigPaths paths;
    paths.locate({temp.file("x"), "", "/opt/enc", temp.file("etc")});
    EXPECT_EQ(paths.userSettingsFile(), "/srv/caf\xC3\xA9");
}

} // namespace
