#include "private_session_bus.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The real program with its own settings folder, its standard output in a file.
class RunningEncoder {
public:
    // sessionBus: the program sees the test's session bus; otherwise none.
    explicit RunningEncoder(const TempFolder& home, bool sessionBus = false) : output_(home.file("stdout.txt"))
    {
        TempFolder::write(output_, "");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
            setenv("TARVOCOM_ANY_FREE_WEB_PORT", "1", 1); // never the default port 8080
            if (!sessionBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
            freopen(output_.c_str(), "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(TARVOCOM_PATH, "tarvocom", nullptr);
            _exit(127);
        }
    }
    ~RunningEncoder()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool waitForOutput(const std::string& part) const
    {
        for (int i = 0; i < 12000; ++i) { // two minutes: only a guard against a start that hangs
            if (output().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string output() const { return TempFolder::read(output_); }
    pid_t pid() const { return pid_; }

    // Sends the signal; returns the exit status and how long the end took.
    int stopWith(int signal, Clock::duration& took)
    {
        kill(pid_, signal);
        return waitForEnd(took);
    }
    int waitForEnd(Clock::duration& took)
    {
        const auto start = Clock::now();
        int status = 0;
        waitpid(pid_, &status, 0);
        took = Clock::now() - start;
        ended_ = true;
        return status;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

TEST(ProcessStop, TerminationSignalsStopInOrderAndSaveANewSettingsFile)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempFolder home;
        RunningEncoder encoder(home);
        ASSERT_TRUE(encoder.waitForOutput("web interface is at"));
        Clock::duration took{};
        const int status = encoder.stopWith(signal, took);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Only a guard against a stop that hangs: a sanitizer build on a
        // loaded machine may take many seconds.
        EXPECT_LT(took, 60s);
        const std::string out = encoder.output();
        EXPECT_EQ(out.rfind("This is Tarvocom 4.0.1/build 16b78164.\nPortAudio", 0), 0u);
        const auto received = out.find("    info: Received interrupt signal, shutting down");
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

TEST(ProcessStop, UnchangedSettingsAreNotWrittenAgain)
{
    TempFolder home;
    {
        RunningEncoder first(home);
        ASSERT_TRUE(first.waitForOutput("web interface is at"));
        Clock::duration took{};
        first.stopWith(SIGTERM, took);
    }
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, TempFolder::read(settings) + "[Unknown]\r\nKept=1\r\n");
    RunningEncoder second(home);
    ASSERT_TRUE(second.waitForOutput("web interface is at"));
    Clock::duration took{};
    EXPECT_EQ(second.stopWith(SIGTERM, took), 0);
    EXPECT_NE(TempFolder::read(settings).find("[Unknown]\r\nKept=1\r\n"), std::string::npos);
}

TEST(ProcessStop, SignalDuringStartUpStillEndsTheProcess)
{
    TempFolder home;
    RunningEncoder encoder(home);
    ASSERT_TRUE(encoder.waitForOutput("This is Tarvocom"));
    Clock::duration took{};
    const int status = encoder.stopWith(SIGTERM, took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The start runs to its end before the stop: under a sanitizer on a loaded
    // machine that alone has taken 40 s. A lost signal shows as a process that
    // never ends; the bound is only a guard against that.
    EXPECT_LT(took, 120s);
}

TEST(ProcessTray, MenuReappliesTheWebSettingsSavesAndExits)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    TempFolder home;
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, "[Web interface]\r\nPort=0\r\n[Unknown]\r\nKept=1\r\n");
    RunningEncoder encoder(home, true);
    ASSERT_TRUE(encoder.waitForOutput("the web interface is at http://127.0.0.1:0/"));
    const std::string call = "busctl --user call org.kde.StatusNotifierItem-" + std::to_string(encoder.pid()) +
                             "-1 /MenuBar com.canonical.dbusmenu Event isvu ";

    // "Configure web interface" applies the port and whitelist held now and saves.
    ASSERT_EQ(std::system((call + "30979 clicked s '' 0").c_str()), 0);
    bool saved = false;
    for (int i = 0; i < 6000 && !saved; ++i) { // a hang guard
        saved = TempFolder::read(settings).find("[Unknown]") == std::string::npos;
        if (!saved) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(saved);
    EXPECT_NE(TempFolder::read(settings).find("Port=0\r\n"), std::string::npos);

    ASSERT_EQ(std::system((call + "30978 clicked s '' 0").c_str()), 0);
    Clock::duration took{};
    const int status = encoder.waitForEnd(took);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(encoder.output().find("Received interrupt signal"), std::string::npos);
    EXPECT_NE(encoder.output().find("Tarvocom stopping."), std::string::npos);
}

} // namespace
