#include "app/exit_policy.h"
#include "preloading_launcher.h"
#include "running_encoder.h"
#include "temp_folder.h"
#include "encoder_web_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kOtherUser = 65534; // nobody
constexpr const char* kStationFile = "[Input sound card]\r\nGain=4\r\n[Web interface]\r\nWhitelist=127.0.0.0/9\r\n";
constexpr const char* kStationBackup = "[Input sound card]\r\nGain=2\r\n[Web interface]\r\nWhitelist=127.0.0.0/8\r\n";

// How the settings file cannot be read: a file of root's with mode 600 and
// the encoder run as another user (as a file edited with sudo leaves it), a
// file whose reads fail with an I/O error (a failing disk, for the encoder
// alone), or a folder at its name.
enum class Unreadable { OtherOwner, FailingDisk, Folder };

// A settings folder of the encoder's user in a home of its own, holding
// the station's file that the encoder cannot read, and a backup it can read
// or none.
struct UnreadableStart {
    UnreadableStart(Unreadable how, bool withBackup) : how(how)
    {
        mkdir(folder.c_str(), 0700);
        if (how == Unreadable::Folder) {
            mkdir(file.c_str(), 0700);
        } else {
            TempFolder::write(file, kStationFile);
            // The sticky bit marks the file whose reads the preloaded shim fails.
            chmod(file.c_str(), how == Unreadable::FailingDisk ? 01600 : 0600);
        }
        if (withBackup) TempFolder::write(file + ".bak", kStationBackup);
        if (how != Unreadable::OtherOwner) return;
        // Only the file stays root's: the encoder's user owns its home and folder.
        chown(home.path().c_str(), kOtherUser, kOtherUser);
        chown(folder.c_str(), kOtherUser, kOtherUser);
        if (withBackup) chown((file + ".bak").c_str(), kOtherUser, kOtherUser);
    }

    std::vector<std::string> launcher() const
    {
        if (how == Unreadable::OtherOwner)
            return {"setpriv", "--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
                    "--clear-groups", "--"};
        if (how != Unreadable::FailingDisk) return {};
        return preloadingLauncher(READ_FAILURE_SHIM_PATH);
    }

    Unreadable how;
    TempFolder home;
    std::string folder = home.file("tarvocom");
    std::string file = folder + "/tarvocom.ini";
};

struct Case {
    const char* what;
    Unreadable how;
    const char* reason;
};

const Case kCases[] = {
    {"a file of root's read as another user", Unreadable::OtherOwner, "as reading it fails (Permission denied)"},
    {"a file whose reads fail", Unreadable::FailingDisk, "as reading it fails (Input/output error)"},
    {"a folder at its name", Unreadable::Folder, "as it is a folder"},
};

// The real program, started on a settings file it cannot read without a
// backup to read instead: it ends with its own code, names the file and
// why on standard error and in the log, and leaves the file as it was.
TEST(SettingsStart, AFileThatCannotBeReadWithoutABackupEndsTheStartAndStaysAsItWas)
{
    if (getuid() != 0) GTEST_SKIP() << "a file of root's needs the test to run as root";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const UnreadableStart start(c.how, false);
        RunningEncoder encoder(start.home, false, -1, "stdout", start.launcher());
        RunningEncoder::Clock::duration took{};
        const int status = encoder.waitForEnd(took);
        ASSERT_TRUE(WIFEXITED(status)) << status << encoder.errors();
        EXPECT_EQ(WEXITSTATUS(status), ExitPolicy::kSettingsUnreadableExit) << encoder.output() << encoder.errors();
        const std::string said = std::string("The settings file cannot be read, ") + c.reason +
                                 ", and there is no backup, so Tarvocom ends rather than start on the default "
                                 "settings: " +
                                 start.file;
        EXPECT_NE(encoder.errors().find(said), std::string::npos) << encoder.errors();
        EXPECT_NE(encoder.output().find(said), std::string::npos) << encoder.output();
        if (c.how == Unreadable::Folder) {
            EXPECT_TRUE(std::filesystem::is_directory(start.file));
        } else {
            EXPECT_EQ(TempFolder::read(start.file), kStationFile);
        }
        EXPECT_FALSE(TempFolder::exists(start.file + ".bak"));
    }
}

// With a backup it can read, the program runs on the backup's values; a
// change in the browser and the stop's save keep the unreadable file's
// bytes (kept aside), or leave a folder at its name as it is (and the stop
// then says the change is not kept).
TEST(SettingsStart, AFileThatCannotBeReadIsNeverSavedOverWhenTheBackupIsRead)
{
    if (getuid() != 0) GTEST_SKIP() << "a file of root's needs the test to run as root";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const UnreadableStart start(c.how, true);
        RunningEncoder encoder(start.home, false, -1, "stdout", start.launcher());
        const int port = waitForPort(encoder.outputFile(), "the web interface is at http://127.0.0.1:");
        ASSERT_NE(port, 0) << encoder.output() << encoder.errors();
        // The backup's whitelist admits the loopback address the change comes from.
        const std::string reply = curlGet(port, "/json-1/{\"542\":{\"new_value\":\"3\"}}");
        EXPECT_NE(reply.find("\"542\": {"), std::string::npos) << reply;
        RunningEncoder::Clock::duration took{};
        const int status = encoder.stopWith(SIGTERM, took);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (c.how == Unreadable::Folder) {
            EXPECT_EQ(WEXITSTATUS(status), ExitPolicy::kSettingsNotSavedExit) << encoder.output();
            EXPECT_TRUE(std::filesystem::is_directory(start.file));
            EXPECT_EQ(TempFolder::read(start.file + ".bak"), kStationBackup);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << encoder.output() << encoder.errors();
        const std::string saved = TempFolder::read(start.file);
        EXPECT_NE(saved.find("\r\nGain=3\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\r\nWhitelist=127.0.0.0/8\r\n"), std::string::npos) << saved;
        // Under its name or one a save kept it under.
        EXPECT_TRUE(TempFolder::anyFileHolds(start.folder, kStationFile));
        EXPECT_NE(encoder.output().find(std::string("The settings file cannot be read, ") + c.reason +
                                        ", and is kept as tarvocom.ini.unreadable-"),
                  std::string::npos)
            << encoder.output();
    }
}

} // namespace
