#include "encoder_web_client.h"
#include "fake_program.h"
#include "private_session_bus.h"
#include "preloading_launcher.h"
#include "running_encoder.h"
#include "scoped_variable.h"
#include "small_disk.h"
#include "temp_folder.h"
#include "tests/child_signal_report.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The last line of the start, without a notification area; the default web
// port may be taken on a busy test machine, and the line then says so.
constexpr const char* kStarted = "No notification area; the web interface ";
constexpr const char* kWebAddress = "the web interface is at http://127.0.0.1:";

// Waits (a hang guard of a minute) until the file holds text.
bool waitForFileText(const std::string& path, const std::string& text)
{
    for (int i = 0; i < 6000; ++i) {
        if (TempFolder::read(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Starts a command of the encoder's icon menu through the session bus.
bool chooseMenuCommand(pid_t encoder, int command)
{
    const std::string call = "busctl --user call org.kde.StatusNotifierItem-" + std::to_string(encoder) +
                             "-1 /MenuBar com.canonical.dbusmenu Event isvu " + std::to_string(command) +
                             " clicked s '' 0";
    return std::system(call.c_str()) == 0;
}

// Whether a child of parent has ended without its exit being collected.
bool hasZombieChild(pid_t parent)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = TempFolder::read(entry.path() / "stat");
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent && state == 'Z') return true;
    }
    return false;
}

// Runs the program with the arguments, its settings and home in home and its
// output in two files there; the exit status, or -1 when it has not ended
// within the guard (a program that ignores its arguments runs on).
int runWithArguments(const TempFolder& home, const std::vector<std::string>& arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
        setenv("TARVOCOM_ANY_FREE_WEB_PORT", "1", 1); // should it start after all
        freopen(home.file("out").c_str(), "w", stdout);
        freopen(home.file("err").c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>("tarvocom")};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(TARVOCOM_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return status;
}

// The error list as the browser reads it.
std::string errorList(const WebSession& web)
{
    return httpGet(web.port, "/json" + web.session + "/%7B%2211086%22:%7B%7D%7D");
}

// Makes home's settings folder with a small settings file in it; the folder.
std::string writeSmallSettings(const TempFolder& home)
{
    const std::string folder = home.file("tarvocom");
    mkdir(folder.c_str(), 0700);
    TempFolder::write(folder + "/tarvocom.ini", "[Input sound card]\r\nGain=4\r\n");
    return folder;
}

// How many times part is in text.
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The program takes no arguments: given any, it prints its usage line and
// ends before it makes a settings folder or starts anything.
TEST(ProcessArguments, AnArgumentItDoesNotTakeGetsTheUsageLineAndNothingElse)
{
    struct Case {
        std::vector<std::string> arguments;
        int code;
        bool onStandardOutput;
    } cases[] = {
        {{"--version"}, 2, false}, {{"--help"}, 0, true}, {{"--help", "-v"}, 2, false}, {{""}, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        TempFolder home;
        const int status = runWithArguments(home, c.arguments);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const std::string usage = TempFolder::read(home.file(c.onStandardOutput ? "out" : "err"));
        EXPECT_TRUE(usage.starts_with("Usage: tarvocom (takes no arguments): ")) << usage;
        EXPECT_NE(usage.find("$XDG_CONFIG_HOME/tarvocom/tarvocom.ini"), std::string::npos) << usage;
        EXPECT_NE(usage.find("log files in tarvocom.log/"), std::string::npos) << usage;
        // The settings may move the web server: the usage line gives its
        // address only as the default, since it reads no settings.
        EXPECT_NE(usage.find("http://127.0.0.1:8080/ unless the settings choose another port"), std::string::npos)
            << usage;
        EXPECT_EQ(usage.find('\n'), usage.size() - 1) << "one line";
        EXPECT_EQ(TempFolder::read(home.file(c.onStandardOutput ? "err" : "out")), "");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(home.path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"err", "out"}));
    }
}

TEST(ProcessStop, TerminationSignalsStopInOrderAndSaveANewSettingsFile)
{
    const std::pair<int, std::string> signals[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    for (const auto& [signal, name] : signals) {
        SCOPED_TRACE(name);
        TempFolder home;
        RunningEncoder encoder(home);
        ASSERT_TRUE(encoder.waitForOutput(kStarted));
        Clock::duration took{};
        const int status = encoder.stopWith(signal, took);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
        // Only a guard against a stop that hangs: a sanitizer build on a
        // loaded machine may take many seconds.
        EXPECT_LT(took, 60s);
        const std::string out = encoder.output();
        EXPECT_EQ(out.rfind("This is Tarvocom 4.0.1/build 16b78164.\nPortAudio", 0), 0u);
        const auto received = out.find("    info: Received interrupt signal, shutting down (" + name + ")\n");
        const auto stopping = out.find("    info: Tarvocom stopping.");
        EXPECT_NE(received, std::string::npos);
        EXPECT_NE(stopping, std::string::npos);
        EXPECT_LT(received, stopping);
        const std::string settings = home.file("tarvocom/tarvocom.ini");
        EXPECT_NE(TempFolder::read(settings).find("[Web interface]\r\n"), std::string::npos);
        EXPECT_EQ(TempFolder::mode(settings), 0600u);
        EXPECT_EQ(TempFolder::mode(home.file("tarvocom")), 0700u);
    }
}

// Stray SIGUSR1s are only logged: the SIGTERM after them still stops the
// program cleanly and saves a setting changed through the web interface.
TEST(ProcessStop, StraySignalLeavesTheStopWorkingAndTheChangeIsSaved)
{
    TempFolder home;
    mkdir(home.file("tarvocom").c_str(), 0700);
    // The encoder listens on a port the system picks; the setting changed
    // here is only stored, never bound.
    const int newWebPort = 18123;
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    RunningEncoder encoder(home);
    const WebSession web = openWebSession(encoder.outputFile());
    ASSERT_TRUE(web.ok()) << encoder.output();
    ASSERT_NE(changeWebPortSetting(web.port, web.session, newWebPort).find("\"value\": \"" + std::to_string(newWebPort)),
              std::string::npos);

    // A flood of them gives a few lines, and the rest are counted at the stop.
    const std::string ignored = "Ignored SIGUSR1 sent by process " + std::to_string(getpid()) + "\n";
    const auto lines = [&](const std::string& part) { return countOf(encoder.output(), part); };
    // Each waited for, so that none is merged with one still pending.
    for (int shown = 1; shown <= 5; ++shown) {
        ASSERT_EQ(kill(encoder.pid(), SIGUSR1), 0);
        for (int i = 0; i < 12000 && lines(" warning: " + ignored) < shown; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(lines(" warning: " + ignored), shown) << encoder.output();
    }
    for (int i = 0; i < 50; ++i) ASSERT_EQ(kill(encoder.pid(), SIGUSR1), 0);
    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    EXPECT_NE(TempFolder::read(settings).find("Port=" + std::to_string(newWebPort) + "\r\n"), std::string::npos);
    EXPECT_EQ(lines(" warning: " + ignored), 5) << encoder.output();
    EXPECT_EQ(lines(" repeats of this message were held back: " + ignored), 1) << encoder.output();
}

// A WebSocket client of the encoder at the port and session given: sets the
// web port's setting once, sends SIGTERM to the process given, then sets it to
// 20001, 20002, ... for as long as the server answers, and prints the last
// value acknowledged and how many were acknowledged after the signal.
constexpr const char* kSetDuringStop = R"(
import asyncio, os, signal, sys
import websockets

async def main(port, session, pid):
    last, after = None, 0
    async def acknowledged(ws, value):
        await ws.send('/json%s/{"525":{"new_value":"%d"}}' % (session, value))
        return ('"value": "%d"' % value) in await ws.recv()
    async with websockets.connect('ws://127.0.0.1:%d/' % port, origin='http://127.0.0.1:%d' % port,
                                  compression=None) as ws:
        if await acknowledged(ws, 20000):
            last = 20000
        os.kill(pid, signal.SIGTERM)
        try:
            for value in range(20001, 40000):
                if await acknowledged(ws, value):
                    last, after = value, after + 1
        except (websockets.ConnectionClosed, OSError):
            pass
    print(last, after)

asyncio.run(main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3])))
)";

// A change the web server acknowledges while the stop is under way is in the
// file: the server is stopped before its change mark is taken for the save.
TEST(ProcessStop, AChangeAcknowledgedDuringTheStopIsSaved)
{
    TempFolder home;
    RunningEncoder encoder(home);
    const WebSession web = openWebSession(encoder.outputFile());
    ASSERT_TRUE(web.ok()) << encoder.output();
    TempFolder::write(home.file("client.py"), kSetDuringStop);
    std::istringstream told(run("/usr/bin/python3 " + home.file("client.py") + " " + std::to_string(web.port) + " " +
                                web.session + " " + std::to_string(encoder.pid()) + " 2>&1"));
    std::string last;
    int afterSignal = 0;
    told >> last >> afterSignal;
    Clock::duration took{};
    const int status = encoder.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    ASSERT_NE(last.find("200"), std::string::npos) << told.str();
    EXPECT_NE(TempFolder::read(home.file("tarvocom/tarvocom.ini")).find("\r\nPort=" + last + "\r\n"),
              std::string::npos)
        << last << ", " << afterSignal << " acknowledged after SIGTERM";
}

TEST(ProcessStop, ASaveThatFailsAtTheStopEndsNonZeroAndSaysSoOnStandardError)
{
    TempFolder home;
    RunningEncoder encoder(home);
    const WebSession web = openWebSession(encoder.outputFile());
    ASSERT_TRUE(web.ok()) << encoder.output();
    // A folder where the save writes its new copy refuses the save, also to root.
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    ASSERT_EQ(mkdir((settings + ".NEW").c_str(), 0700), 0);
    ASSERT_NE(changeWebPortSetting(web.port, web.session, 18124).find("\"value\": \"18124"), std::string::npos);

    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 74) << status;
    EXPECT_EQ(encoder.errors(),
              "The settings could not be saved; the changes since the last save are lost (" + settings + ")\n");
    // The save the stop begins with fails, and nothing changes after it: it is neither tried nor logged again.
    const std::string output = encoder.output();
    const std::string failed = "A settings path is not a regular file (it is a folder), so it is never moved and "
                               "changes will not be kept until it is removed: " +
                               settings + ".NEW";
    EXPECT_NE(output.find(failed), std::string::npos) << output;
    EXPECT_EQ(output.find(failed), output.rfind(failed)) << output;
}

// The settings file as this program writes it, so that the next start finds
// nothing to save, on the disk then filled.
void writeSettingsAndFill(const TempFolder& home, SmallDisk& disk)
{
    Clock::duration took{};
    RunningEncoder first(home, false, -1, "first");
    ASSERT_TRUE(first.waitForOutput(kStarted));
    ASSERT_EQ(first.stopWith(SIGTERM, took), 0);
    ASSERT_TRUE(disk.fill());
}

// A disk of its own under the settings folder, full, with a good settings
// file: the start says in the log and the error list that changes will not
// be kept and why; a change from the page, whose autosave fails, keeps that
// one entry, now naming the failed write; once space is freed, the next
// autosave saves the change and the list no longer says that changes will
// not be kept. Full again, the stop's save fails: the process ends with 74,
// says the change is lost, and each episode logged the failure once.
TEST(ProcessStop, AFullDiskIsSaidOncePerEpisodeUntilASaveWorksAgain)
{
    TempFolder home;
    SmallDisk disk(home.file("tarvocom"));
    if (!disk.ready()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    ASSERT_NO_FATAL_FAILURE(writeSettingsAndFill(home, disk));
    Clock::duration took{};
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    const std::string full = "No space left on device";
    const std::string notKept = "changes will not be kept";
    RunningEncoder encoder(home);
    const WebSession web = openWebSession(encoder.outputFile());
    ASSERT_TRUE(web.ok()) << encoder.output();
    std::string shown = errorList(web);
    EXPECT_EQ(countOf(shown, notKept), 1) << shown;
    EXPECT_NE(shown.find("The settings folder cannot take a save (" + full + "), so " + notKept), std::string::npos)
        << shown;

    const std::size_t changedAt = encoder.output().size();
    ASSERT_NE(changeWebPortSetting(web.port, web.session, 18126).find("\"value\": \"18126"), std::string::npos);
    const std::string failedWrite =
        "Failed to save settings (cannot write the new copy: " + full + "), so " + notKept + " until a save works";
    ASSERT_TRUE(encoder.waitForOutput(failedWrite)) << encoder.output();
    EXPECT_GT(encoder.output().find(failedWrite), changedAt);
    shown = errorList(web);
    EXPECT_EQ(countOf(shown, notKept), 1) << shown;
    EXPECT_NE(shown.find(failedWrite), std::string::npos) << shown;

    disk.free();
    ASSERT_TRUE(encoder.waitForOutput("Settings are saved again")) << encoder.output();
    shown = errorList(web);
    EXPECT_EQ(countOf(shown, notKept), 0) << shown;
    EXPECT_NE(shown.find("Settings are saved again"), std::string::npos) << shown;
    EXPECT_NE(TempFolder::read(settings).find("\r\nPort=18126\r\n"), std::string::npos);

    ASSERT_TRUE(disk.fill());
    ASSERT_NE(changeWebPortSetting(web.port, web.session, 18127).find("\"value\": \"18127"), std::string::npos);
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 74) << status;
    EXPECT_EQ(encoder.errors(),
              "The settings could not be saved; the changes since the last save are lost (" + settings + ")\n");
    EXPECT_EQ(countOf(encoder.output(), failedWrite), 2) << encoder.output();
    EXPECT_NE(TempFolder::read(settings).find("\r\nPort=18126\r\n"), std::string::npos);
}

// The start finds the disk full and nothing changes after it: once space is
// freed the settings are saved again on their own, within the 30 s of a
// try, and the error list no longer says that changes will not be kept.
TEST(ProcessStop, AFreedDiskEndsTheEpisodeWithoutAChange)
{
    TempFolder home;
    SmallDisk disk(home.file("tarvocom"));
    if (!disk.ready()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    ASSERT_NO_FATAL_FAILURE(writeSettingsAndFill(home, disk));
    RunningEncoder encoder(home);
    const WebSession web = openWebSession(encoder.outputFile());
    ASSERT_TRUE(web.ok()) << encoder.output();
    EXPECT_EQ(countOf(errorList(web), "changes will not be kept"), 1);

    disk.free();
    ASSERT_TRUE(encoder.waitForOutput("Settings are saved again")) << encoder.output();
    const std::string shown = errorList(web);
    EXPECT_EQ(countOf(shown, "changes will not be kept"), 0) << shown;
    EXPECT_EQ(countOf(shown, "Settings are saved again"), 1) << shown;
    Clock::duration took{};
    EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0) << encoder.errors();
}

// A fault found at the start is tried again 30 s after it was found, also
// while the start still waits (here for the icon, on a session bus that
// answers nothing): once the fault is gone the settings are saved again
// before the start has ended.
TEST(ProcessStop, AFaultFoundAtTheStartIsTriedAgainWhileTheStartStillWaits)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    TempFolder home;
    writeSmallSettings(home);
    // A folder at the new copy's name keeps every save from working until it is gone.
    const std::string fresh = home.file("tarvocom/tarvocom.ini.NEW");
    ASSERT_EQ(mkdir(fresh.c_str(), 0700), 0);
    // The icon waits for the paused bus far longer than a retry takes: up to
    // the 90 s that the bus connection gives its handshake.
    const ScopedVariable busWait("SYSTEMD_BUS_TIMEOUT", "300s");
    bus.pause(true);
    RunningEncoder encoder(home, true);
    const bool found = encoder.waitForOutput("changes will not be kept");
    if (found) rmdir(fresh.c_str());
    const bool savedAgain = found && encoder.waitForOutput("Settings are saved again");
    const std::string output = encoder.output();
    bus.pause(false);
    ASSERT_TRUE(found) << output;
    EXPECT_TRUE(savedAgain) << output;
    EXPECT_EQ(output.find(kWebAddress), std::string::npos) << "the start ended first:\n" << output;
    Clock::duration took{};
    EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0) << encoder.errors();
}

// One process per settings file: a second one ends before it starts anything,
// names the file and the first process, and the first runs on.
TEST(ProcessStop, SecondProcessOnTheSameSettingsEndsAtOnce)
{
    TempFolder home;
    RunningEncoder first(home);
    ASSERT_TRUE(first.waitForOutput(kStarted));
    RunningEncoder second(home, false, -1, "second");
    Clock::duration took{};
    const int status = second.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 73) << status;
    EXPECT_EQ(second.errors(), "The settings file " + home.file("tarvocom/tarvocom.ini") + " is in use by process " +
                                   std::to_string(first.pid()) + " (another Tarvocom); this one ends\n");
    EXPECT_EQ(second.output().find("Starting Tarvocom"), std::string::npos) << second.output();

    int firstStatus = 0;
    EXPECT_EQ(waitpid(first.pid(), &firstStatus, WNOHANG), 0);
    EXPECT_EQ(first.stopWith(SIGTERM, took), 0);
}

// A folder at the lock's path ends the process with the reason, before it
// starts anything: it never runs unlocked.
TEST(ProcessStop, AFolderAtTheLockEndsTheProcessAtOnce)
{
    TempFolder home;
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((settings + ".lock").c_str(), 0700), 0);
    RunningEncoder encoder(home);
    Clock::duration took{};
    const int status = encoder.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 73) << status;
    EXPECT_EQ(encoder.errors(), "The settings file " + settings + " cannot be locked: " + settings +
                                    ".lock cannot be used (Is a directory); this one ends\n");
    EXPECT_EQ(encoder.output().find("Starting Tarvocom"), std::string::npos) << encoder.output();
}

// With the settings folder read-only, the lock is taken in the runtime folder
// and a second process on the same file is still refused. Root writes into a
// read-only folder, so each process sees it through a read-only mount of its
// own.
TEST(ProcessStop, ASecondProcessIsRefusedWhenTheSettingsFolderIsReadOnly)
{
    TempFolder home;
    TempFolder runtime;
    const std::string folder = home.file("tarvocom");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::vector<std::string> readOnly = {"unshare", "-m", "sh", "-c",
                                               "mount --bind -o ro \"$0\" \"$0\" && exec \"$1\"", folder};
    if (std::system(("unshare -m sh -c 'mount --bind -o ro \"$0\" \"$0\" && ! touch \"$0/probe\" 2>/dev/null' " +
                     folder).c_str()) != 0)
        GTEST_SKIP() << "no mount namespace here (needs unshare and CAP_SYS_ADMIN)";
    const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
    RunningEncoder first(home, false, -1, "first", readOnly);
    ASSERT_TRUE(first.waitForOutput(kStarted)) << first.output();
    EXPECT_NE(first.output().find("the settings file is locked through " + runtime.path() + "/tarvocom-"),
              std::string::npos)
        << first.output();
    // The start says that changes made in this run cannot be kept; the
    // error list's one entry gives the reason of the latest failure, the
    // save of a first settings file.
    const std::string notKept =
        "The settings folder cannot take a save (Read-only file system), so changes will not be kept: " + folder;
    EXPECT_NE(first.output().find("   error: " + notKept), std::string::npos) << first.output();
    const WebSession web = openWebSession(first.outputFile());
    ASSERT_TRUE(web.ok()) << first.output();
    const std::string shown = errorList(web);
    EXPECT_EQ(countOf(shown, "changes will not be kept"), 1) << shown;
    EXPECT_NE(shown.find("Failed to save settings (cannot write the new copy: Read-only file system), so changes will "
                         "not be kept until a save works: " +
                         folder + "/tarvocom.ini.NEW"),
              std::string::npos)
        << shown;
    RunningEncoder second(home, false, -1, "second", readOnly);
    Clock::duration took{};
    const int status = second.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 73) << status;
    EXPECT_EQ(second.errors(), "The settings file " + folder + "/tarvocom.ini is in use by process " +
                                   std::to_string(first.pid()) + " (another Tarvocom); this one ends\n");
    first.stopWith(SIGTERM, took);
}

TEST(ProcessStop, UnchangedSettingsAreNotWrittenAgain)
{
    TempFolder home;
    {
        RunningEncoder first(home);
        ASSERT_TRUE(first.waitForOutput(kStarted));
        Clock::duration took{};
        first.stopWith(SIGTERM, took);
    }
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    // A comment: read whole, but gone from a file written again.
    TempFolder::write(settings, TempFolder::read(settings) + "; Kept=1\r\n");
    RunningEncoder second(home);
    ASSERT_TRUE(second.waitForOutput(kStarted));
    Clock::duration took{};
    EXPECT_EQ(second.stopWith(SIGTERM, took), 0);
    EXPECT_NE(TempFolder::read(settings).find("\r\n; Kept=1\r\n"), std::string::npos);
}

// A settings file a Windows editor saved as "Unicode" is kept aside, and the
// log and the error list say why and where; the run starts on the defaults.
// The settings folder lies so deep that its path alone would fill an entry
// of the error list: the entry shows its reason and the copy's name first.
TEST(ProcessStop, ASettingsFileThatIsNotReadWholeIsKeptAndTheErrorListSaysWhere)
{
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[Web interface]\r\nWhitelist=127.0.0.1\r\n")) utf16 += std::string{c, '\0'};
    struct Case {
        const char* what;
        std::string file;
        const char* said;
    };
    const Case cases[] = {
        {"not text", utf16,
         "The settings file cannot be read, as it is UTF-16 text (save it as UTF-8 or ANSI text), and is kept as "
         "tarvocom.ini.unreadable-"},
        {"CR lines with an LF line appended", "[Web interface]\rWhitelist=127.0.0.1\r\nGain=2\n",
         "The settings file is read only in part and is kept whole as tarvocom.ini.read-in-part-"},
    };
    const TempFolder outer;
    std::string deep = outer.path();
    while (deep.size() < 300) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    const ScopedVariable temporary("TMPDIR", deep.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        mkdir(home.file("tarvocom").c_str(), 0700);
        const std::string settings = home.file("tarvocom/tarvocom.ini");
        TempFolder::write(settings, c.file);
        RunningEncoder encoder(home);
        const WebSession web = openWebSession(encoder.outputFile());
        ASSERT_TRUE(web.ok()) << encoder.output();
        const std::string output = encoder.output();
        const std::size_t said = output.find(c.said);
        // The log's lines have a bound too: the path is cut there as well.
        const std::size_t path = output.find(": " + outer.path() + "/", said);
        ASSERT_NE(path, std::string::npos) << output;
        EXPECT_NE(errorList(web).find(output.substr(said, path - said)), std::string::npos);
        Clock::duration took{};
        EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0);
        std::size_t keptWhole = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.file("tarvocom")))
            keptWhole += entry.is_regular_file() && TempFolder::read(entry.path()) == c.file ? 1 : 0;
        EXPECT_EQ(keptWhole, 1u);
        EXPECT_NE(TempFolder::read(settings).find("Whitelist=/0\r\n"), std::string::npos);
    }
}

// A settings file that is a link, as dotfile managers leave it, stays a link
// to the file it leads to, which is locked, read and holds the change; one
// that is not text is kept aside beside that file, and the save puts a new
// file in its place.
TEST(ProcessStop, ASettingsFileThatIsALinkStaysALinkAndTheFileItLeadsToHoldsTheChange)
{
    const std::string lines = "[Web interface]\r\nWhitelist=127.0.0.1\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : lines) utf16 += std::string{c, '\0'};
    for (const std::string& file : {lines, utf16}) {
        SCOPED_TRACE(file == lines ? "text" : "not text");
        TempFolder home;
        ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.file("dotfiles").c_str(), 0700), 0);
        const std::string settings = home.file("tarvocom/tarvocom.ini");
        const std::string target = home.file("dotfiles/tarvocom.ini");
        TempFolder::write(target, file);
        ASSERT_EQ(symlink("../dotfiles/tarvocom.ini", settings.c_str()), 0);
        RunningEncoder encoder(home);
        const WebSession web = openWebSession(encoder.outputFile());
        ASSERT_TRUE(web.ok()) << encoder.output();
        EXPECT_TRUE(TempFolder::exists(target + ".lock"));
        EXPECT_FALSE(TempFolder::exists(settings + ".lock"));
        ASSERT_NE(changeWebPortSetting(web.port, web.session, 18132).find("\"value\": \"18132"), std::string::npos);
        Clock::duration took{};
        EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0);
        struct stat status {};
        ASSERT_EQ(lstat(settings.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        const std::string saved = TempFolder::read(target);
        EXPECT_NE(saved.find("\r\nPort=18132\r\n"), std::string::npos) << saved;
        std::size_t keptAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.file("dotfiles")))
            keptAside += entry.path().string().starts_with(target + ".unreadable-") &&
                         TempFolder::read(entry.path()) == file;
        EXPECT_EQ(keptAside, file == lines ? 0U : 1U);
    }
}

// Settings files as people leave them: each is read whole, and a change made
// in the browser is in the file after the stop; or a folder at the backup's
// name is said at the start, in the log and the error list, left where it
// is, and the stop says the change is lost. (A folder at the file's own name
// ends the start: SettingsStart.)
TEST(ProcessStop, SettingsFilesAsPeopleLeaveThemAreReadWholeOrReported)
{
    const auto lines = [](const std::string& end, bool last) {
        return "[Web interface]" + end + "Enable web interface=1" + end + "Whitelist=127.0.0.1" + (last ? end : "");
    };
    struct Case {
        const char* what;
        std::string file;
        const char* folderAt; // a folder at the settings path followed by this; nullptr: none
    };
    const Case cases[] = {
        {"CR line ends", lines("\r", true), nullptr},
        {"CR LF line ends", lines("\r\n", true), nullptr},
        {"LF line ends", lines("\n", true), nullptr},
        {"no line end at the end", lines("\r\n", false), nullptr},
        {"empty", "", nullptr},
        {"a folder at the backup", lines("\r\n", true), ".bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
        const std::string settings = home.file("tarvocom/tarvocom.ini");
        const bool folder = c.folderAt != nullptr;
        TempFolder::write(settings, c.file);
        if (folder) {
            ASSERT_EQ(mkdir((settings + c.folderAt).c_str(), 0700), 0);
        }
        RunningEncoder encoder(home);
        const WebSession web = openWebSession(encoder.outputFile());
        ASSERT_TRUE(web.ok()) << encoder.output();
        ASSERT_NE(changeWebPortSetting(web.port, web.session, 18130).find("\"value\": \"18130"), std::string::npos);
        const std::string shown = errorList(web);
        Clock::duration took{};
        const int status = encoder.stopWith(SIGTERM, took);
        const std::string saved = std::filesystem::is_regular_file(settings) ? TempFolder::read(settings) : "";
        if (!folder) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
            EXPECT_NE(saved.find("\r\nPort=18130\r\n"), std::string::npos) << saved;
            const std::string whitelist = c.file.empty() ? "/0" : "127.0.0.1";
            EXPECT_NE(saved.find("\r\nWhitelist=" + whitelist + "\r\n"), std::string::npos) << saved;
            EXPECT_EQ(encoder.output().find(" holds no settings: Tarvocom starts with the default settings") ==
                          std::string::npos,
                      !c.file.empty())
                << encoder.output();
            continue;
        }
        const std::string odd = settings + c.folderAt;
        const std::string sentence = "A settings path is not a regular file (it is a folder), so it is never moved and "
                                     "changes will not be kept until it is removed: " +
                                     odd;
        EXPECT_NE(encoder.output().find(sentence), std::string::npos) << encoder.output();
        EXPECT_NE(shown.find(sentence), std::string::npos) << shown;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 74) << status;
        // The start and the stop's save meet the same thing: it is logged once.
        const std::string output = encoder.output();
        EXPECT_EQ(output.find(sentence), output.rfind(sentence)) << output;
        EXPECT_TRUE(std::filesystem::is_directory(odd));
        EXPECT_EQ(saved, c.file);
    }
}

// A lock file left beside the settings by a run of another account (one
// HOME, two accounts) ends the run with the reason, however a runtime folder
// could hold a lock: the other account's run may be using the file.
TEST(ProcessStop, ALockFileOfAnotherAccountEndsTheRun)
{
    if (geteuid() != 0) GTEST_SKIP() << "running the encoder as another account needs root";
    TempFolder home;
    TempFolder runtime;
    const std::string folder = home.file("tarvocom");
    const std::string settings = folder + "/tarvocom.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    TempFolder::write(settings + ".lock", "");
    ASSERT_EQ(chmod((settings + ".lock").c_str(), 0600), 0);
    for (const std::string& shared : {home.path(), folder, runtime.path()}) ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
    RunningEncoder encoder(home, false, -1, "nobody", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    Clock::duration took{};
    const int status = encoder.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 73) << status;
    EXPECT_EQ(encoder.errors(), "The settings file " + settings + " cannot be locked: " + settings +
                                    ".lock cannot be used (Permission denied); this one ends\n");
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

TEST(ProcessStop, SignalDuringStartUpStillEndsTheProcess)
{
    TempFolder home;
    RunningEncoder encoder(home);
    ASSERT_TRUE(encoder.waitForOutput("This is Tarvocom"));
    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    // The stop is taken after the step of the start in hand, which under a
    // sanitizer on a loaded machine may itself take many seconds (the device
    // list). A lost signal shows as a process that never ends; the bound is
    // only a guard against that.
    EXPECT_LT(took, 120s);
}

// The log file is written as the program runs: a run ended by SIGKILL leaves
// every line it showed on the console in the file.
TEST(ProcessLog, FileHoldsEveryLineOfARunEndedBySigkill)
{
    TempFolder home;
    RunningEncoder encoder(home);
    ASSERT_TRUE(encoder.waitForOutput(kStarted));
    std::vector<std::string> shown;
    std::istringstream console(encoder.output());
    for (std::string line; std::getline(console, line) && !console.eof();)
        if (line.starts_with("20")) shown.push_back(line + "\n"); // the banner is not a log line
    ASSERT_GT(shown.size(), 1u);
    // The file receives each line right after the console: once the last
    // line shown is there, so is every line before it.
    ASSERT_TRUE(RunningEncoder::waitForLog(home, shown.back()));
    ASSERT_EQ(kill(encoder.pid(), SIGKILL), 0);
    Clock::duration took{};
    encoder.waitForEnd(took);

    const std::string log = RunningEncoder::logText(home);
    for (const std::string& line : shown) EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The reader of the program's standard output leaves: the program goes on,
// says so once in its log file and still stops cleanly.
TEST(ProcessLog, ReaderLeavingStandardOutputIsLoggedOnceAndTheRunGoesOn)
{
    TempFolder home;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    RunningEncoder encoder(home, false, ends[1]);
    close(ends[1]);
    std::string console;
    char buffer[4096];
    for (ssize_t n; console.find(kStarted) == std::string::npos &&
                    (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        console.append(buffer, static_cast<std::size_t>(n));
    ASSERT_NE(console.find(kStarted), std::string::npos) << console;
    close(ends[0]);

    // The next line written finds the pipe without a reader.
    ASSERT_EQ(kill(encoder.pid(), SIGUSR1), 0);
    const std::string closed = " warning: Standard output cannot be written (Broken pipe)";
    ASSERT_TRUE(RunningEncoder::waitForLog(home, closed));
    ASSERT_EQ(kill(encoder.pid(), SIGUSR2), 0);
    ASSERT_TRUE(RunningEncoder::waitForLog(home, "Ignored SIGUSR2"));
    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    const std::string log = RunningEncoder::logText(home);
    EXPECT_EQ(log.find(closed), log.rfind(closed));
    EXPECT_NE(log.find("    info: Tarvocom stopping.\n"), std::string::npos);
}

TEST(ProcessTray, MenuReappliesTheWebSettingsSavesAndExits)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    TempFolder home;
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, "[Web interface]\r\nPort=0\r\n");
    const ScopedVariable noDisplay("DISPLAY", nullptr);
    const ScopedVariable noWayland("WAYLAND_DISPLAY", nullptr);
    RunningEncoder encoder(home, true);
    ASSERT_TRUE(encoder.waitForOutput("the web interface is at http://127.0.0.1:0/"));

    // Without a dialog, "Configure web interface" applies the port and
    // whitelist as the settings file holds them now, as the log advises, and
    // saves (the file is written anew, without the unknown section). A
    // whitelist over 1024 characters is cut before the entry the limit
    // falls in, and the log says so.
    std::string whitelist = "-10.0.0.0/8";
    while (whitelist.size() <= 1024) whitelist += ",10.1.2.3";
    TempFolder::write(settings, "[Web interface]\r\nPort=18126\r\nWhitelist=" + whitelist +
                                    "\r\n[Unknown]\r\nKept=1\r\n");
    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30979));
    ASSERT_TRUE(encoder.waitForOutput("Web interface settings applied; " + std::string(kWebAddress)));
    EXPECT_NE(encoder.output().find("under [Web interface] in " + settings + ", then choose"), std::string::npos);
    EXPECT_NE(encoder.output().find(" warning: Web interface settings: Whitelist \"-10.0.0.0/8,10.1.2.3,"),
              std::string::npos);
    EXPECT_NE(encoder.output().find("...\" is longer than 1024 characters; the whole entries within its first 1024 "
                                    "are used"),
              std::string::npos);
    const std::string saved = TempFolder::read(settings);
    EXPECT_EQ(saved.find("[Unknown]"), std::string::npos);
    EXPECT_NE(saved.find("Port=18126\r\n"), std::string::npos);
    const std::string wholeEntries = whitelist.substr(0, whitelist.find_last_of(',', 1023) + 1);
    EXPECT_NE(saved.find("Whitelist=" + wholeEntries + "\r\n"), std::string::npos);

    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30978));
    Clock::duration took{};
    const int status = encoder.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    EXPECT_EQ(encoder.output().find("Received interrupt signal"), std::string::npos);
    EXPECT_NE(encoder.output().find("Tarvocom stopping."), std::string::npos);
}

// Without a dialog, "Configure web interface" reads the settings file
// again: one whose reads fail by then (a failing disk) is left as it is and
// the settings in use stay, the save that follows keeps it aside before it
// writes the new file, and the log and the error list say both.
TEST(ProcessTray, AReadAgainOfAFileThatCannotBeReadIsSaidAndTheFileKept)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    TempFolder home;
    const std::string folder = writeSmallSettings(home);
    const std::string settings = folder + "/tarvocom.ini";
    const ScopedVariable noDisplay("DISPLAY", nullptr);
    const ScopedVariable noWayland("WAYLAND_DISPLAY", nullptr);
    RunningEncoder encoder(home, true, -1, "stdout", preloadingLauncher(READ_FAILURE_SHIM_PATH));
    ASSERT_NE(waitForPort(encoder.outputFile(), kWebAddress), 0) << encoder.output() << encoder.errors();

    // As the start left it (it may have saved it), then marked with the
    // sticky bit, whose reads the preloaded shim fails.
    const std::string station = TempFolder::read(settings);
    ASSERT_EQ(chmod(settings.c_str(), 01600), 0);
    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30979));
    const int port = waitForPort(encoder.outputFile(), "Web interface settings applied; " + std::string(kWebAddress));
    ASSERT_NE(port, 0) << encoder.output();
    const WebSession web{port, sessionOf(waitForObjectsJs(port))};
    ASSERT_TRUE(web.ok());
    const std::string shown = errorList(web);
    const std::string reason = "The settings file cannot be read, as reading it fails (Input/output error), and ";
    for (const std::string& said : {reason + "there is no backup, so the settings in use are kept",
                                    reason + "is kept as tarvocom.ini.unreadable-"}) {
        EXPECT_EQ(countOf(encoder.output(), said), 1) << said << "\n" << encoder.output();
        EXPECT_EQ(countOf(shown, said), 1) << said << "\n" << shown;
    }
    std::size_t keptWhole = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        keptWhole += entry.is_regular_file() && TempFolder::read(entry.path()) == station ? 1 : 0;
    EXPECT_EQ(keptWhole, 1u);
    Clock::duration took{};
    EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0);
}

// The programs the menu starts begin with no signal blocked or ignored; a
// page opener that ends is reaped at once, and a dialog that ignores SIGTERM
// holds neither the stop nor the change made before it.
TEST(ProcessTray, ProgramsFromTheMenuStartCleanAreReapedAndNeverHoldTheStop)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    // The dialog only needs a display's name; the probe never connects.
    const ScopedVariable display("DISPLAY", ":tarvo-none");
    const ProbePrograms programs({"xdg-open", "yad"}, "yad");
    TempFolder home;
    RunningEncoder encoder(home, true);
    const int webPort = waitForPort(encoder.outputFile(), kWebAddress);
    ASSERT_NE(webPort, 0) << encoder.output();

    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30977));
    ASSERT_TRUE(waitForFileText(programs.file("report"), "SigIgn"));
    bool zombie = true;
    for (int i = 0; i < 6000 && zombie; ++i) { // a hang guard
        zombie = hasZombieChild(encoder.pid());
        if (zombie) std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(zombie);

    const std::string session = sessionOf(waitForObjectsJs(webPort));
    ASSERT_FALSE(session.empty());
    ASSERT_NE(changeWebPortSetting(webPort, session, 18127).find("\"value\": \"18127"), std::string::npos);
    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30979));
    for (int i = 0; i < 6000 && cleanChildStarts(programs.report()) == 1; ++i) std::this_thread::sleep_for(10ms);

    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    EXPECT_EQ(cleanChildStarts(programs.report()), 2) << programs.report();
    EXPECT_NE(TempFolder::read(home.file("tarvocom/tarvocom.ini")).find("Port=18127\r\n"), std::string::npos);
}

// The stop saves a change before it closes an open dialog, and asks the
// dialog to close with SIGTERM: the file holds the change when it comes.
TEST(ProcessTray, TheStopSavesBeforeItClosesTheDialogWithSigterm)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    const ScopedVariable display("DISPLAY", ":tarvo-none");
    const FakeProgram yad{"yad", "trap 'cp \"$XDG_CONFIG_HOME/tarvocom/tarvocom.ini\" \"$here/at-close\"; exit 1' TERM\n"
                                 "echo shown > \"$here/shown\"\nwhile :; do sleep 0.05; done\n"};
    TempFolder home;
    RunningEncoder encoder(home, true);
    const WebSession web = openWebSession(encoder.outputFile());
    ASSERT_TRUE(web.ok()) << encoder.output();
    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30979));
    ASSERT_TRUE(waitForFileText(yad.file("shown"), "shown"));
    ASSERT_NE(changeWebPortSetting(web.port, web.session, 18129).find("\"value\": \"18129"), std::string::npos);

    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << encoder.errors();
    EXPECT_NE(TempFolder::read(yad.file("at-close")).find("\r\nPort=18129\r\n"), std::string::npos);
}

// The real yad on a virtual X server: the port and whitelist typed into the
// dialog move the web server and are saved.
TEST(ProcessTray, TheRealDialogsOkMovesTheWebServerAndSaves)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb is installed by scripts/install-deps.sh";
    // yad would start the accessibility bus on the test's session bus.
    const ScopedVariable noAccessibility("NO_AT_BRIDGE", "1");
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    TempFolder home;
    RunningEncoder encoder(home, true);
    ASSERT_NE(waitForPort(encoder.outputFile(), kWebAddress), 0) << encoder.output();

    ASSERT_TRUE(chooseMenuCommand(encoder.pid(), 30979));
    // The typed port is kept for the next start; this run's server listens
    // on a port the system picks, which the log tells.
    ASSERT_TRUE(answerWebInterfaceDialog("18128", "127.0.0.0/8"));
    const int movedPort = waitForPort(encoder.outputFile(), "Web interface settings applied; " + std::string(kWebAddress));
    ASSERT_NE(movedPort, 0) << encoder.output();
    EXPECT_NE(httpGet(movedPort, "/").find("HTTP/1.0 200"), std::string::npos);
    const std::string saved = TempFolder::read(home.file("tarvocom/tarvocom.ini"));
    EXPECT_NE(saved.find("Port=18128\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Whitelist=127.0.0.0/8\r\n"), std::string::npos);

    Clock::duration took{};
    EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0);
}

} // namespace
