/*
 * Checks the tray's commands along several routes: a D-Bus item driven from outside with busctl,
 * direct calls on the command object, and the headless host chosen when no session bus answers.
 * The fixture hands the commands callbacks that only count calls or return set values, so nothing
 * is really stopped or reconfigured. Pages open in other processes, which fake programs turn into
 * lines in a file, so those tests poll with a time limit before they compare. The last test needs
 * none of this and reads the icon's pixels directly.
 */
#include "app/tray/headless_tray.h"
#include "app/tray/status_notifier_item.h"
#include "app/tray/tray_commands.h"
#include "app/tray/tray_icon_image.h"
#include "fake_program.h"
#include "private_session_bus.h"
#include "tests/audio/log_capture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// An xdg-open that appends each address it gets to a file.
class FakeXdgOpen {
public:
    std::string record() const { return program_.file("opened.txt"); }
    // Waits until count addresses were recorded; returns what was recorded.
    std::string waitForLines(int count) const
    {
        std::string text;
        for (int i = 0; i < 6000; ++i) { // a minute: only a guard against a lost line
            text = TempFolder::read(record());
            // echo writes the line end last, so counting line ends leaves out an address still
            // being written. More lines than asked for also end the wait, and the caller's exact
            // comparison then fails.
            if (std::count(text.begin(), text.end(), '\n') >= count) break;
            std::this_thread::sleep_for(10ms);
        }
        return text;
    }

private:
    FakeProgram program_{"xdg-open", "echo \"$@\" >> \"$here/opened.txt\"\n"};
};

// The callbacks capture this fixture, so commands comes last: it is built after the counters it
// uses and destroyed before them. The counters are atomic because a test polls them while a
// callback may run on another thread.
struct TrayTest : ::testing::Test {
    // Page openers start directly, as outside a service manager.
    ScopedVariable noUnit{"INVOCATION_ID", nullptr};
    CapturedConfig log;
    std::atomic<int> exits{0};
    std::atomic<int> reconfigures{0};
    std::atomic<bool> webWaiting{false};
    TrayCommands commands{
        {[] { return 8080; }, [this] { ++reconfigures; }, [this] { ++exits; }, [this] { return webWaiting.load(); }}};
};

// Returns what the shell command wrote to its standard output, reading until the pipe closes. The
// exit status is dropped and a failed popen gives an empty text, so a failed command shows only as
// a mismatch in the caller's comparison.
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

template <class Predicate>
bool waitUntil(Predicate done)
{
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(10ms); // a hang guard
    // Asked once more after the loop, so a result that arrives during the last sleep still counts;
    // the predicate must bear repeated calls.
    return done();
}

TEST_F(TrayTest, ItemOnTheSessionBusShowsItsToolTipIconAndMenuAndRunsTheCommands)
{
    // The bus and the fake opener come before the host that uses them, and as locals they also
    // outlive it.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    FakeXdgOpen xdgOpen;
    std::unique_ptr<TrayHost> host = makeTrayHost(commands, log.config.getLogger());
    // The factory may also return a headless host, so the cast proves which kind was made.
    auto* item = dynamic_cast<StatusNotifierItem*>(host.get());
    ASSERT_NE(item, nullptr);
    const std::string name = item->busName();
    EXPECT_EQ(name, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");
    const std::string busctl = "busctl --user ";

    EXPECT_EQ(output(busctl + "get-property " + name + " /StatusNotifierItem org.kde.StatusNotifierItem ToolTip"),
              "(sa(iiay)ss) \"\" 0 \"TRVC 4.0.1\" \"\"\n");
    EXPECT_EQ(output(busctl + "get-property " + name + " /StatusNotifierItem org.kde.StatusNotifierItem Menu"),
              "o \"/MenuBar\"\n");
    const std::string pixmap =
        output(busctl + "get-property " + name + " /StatusNotifierItem org.kde.StatusNotifierItem IconPixmap");
    // One image, 16 by 16, in 16 * 16 * 4 = 1024 bytes, the first of them an opaque alpha of 255.
    // Searching backwards from position 0 makes this a test of the prefix alone.
    EXPECT_EQ(pixmap.rfind("a(iiay) 1 16 16 1024 255 ", 0), 0u) << pixmap;

    // Asks for the root (0), all depths (-1) and an empty list of property names, which means
    // every property. The -- keeps busctl from reading -1 as an option.
    const std::string layout = output(busctl + "call " + name + " /MenuBar com.canonical.dbusmenu GetLayout iias -- 0 -1 0");
    std::size_t at = 0;
    for (const TrayMenuItem& entry : kTrayMenu) {
        const std::string expected = entry.id ? "\"label\" s \"" + std::string(entry.label) + "\"" : "\"separator\"";
        // Each search starts where the last match was found, so a label that comes before its
        // predecessor in the layout is not found.
        at = layout.find(expected, at);
        ASSERT_NE(at, std::string::npos) << expected << " in " << layout;
    }

    const auto event = [&](int id) {
        return output(busctl + "call " + name + " /MenuBar com.canonical.dbusmenu Event isvu " + std::to_string(id) +
                      " clicked s '' 0");
    };
    // Each page opens in a process of its own: one at a time, so that the record keeps their order.
    const std::string logFiles = "http://127.0.0.1:8080/log/\n";
    const std::string about = "http://127.0.0.1:8080/files/AboutTarvocomEncoder.html\n";
    event(kTrayViewLogFiles);
    // The record is never emptied, so each later wait expects the earlier addresses too.
    ASSERT_EQ(xdgOpen.waitForLines(1), logFiles);
    event(kTrayAbout);
    ASSERT_EQ(xdgOpen.waitForLines(2), logFiles + about);
    output(busctl + "call " + name + " /StatusNotifierItem org.kde.StatusNotifierItem Activate ii 0 0");
    EXPECT_EQ(xdgOpen.waitForLines(3), logFiles + about + "http://127.0.0.1:8080/\n");
    event(kTrayConfigureWebInterface);
    event(kTrayExit);
    // The busctl reply does not prove that the callbacks have run, so both counts are waited for.
    EXPECT_TRUE(waitUntil([&] { return exits == 1 && reconfigures == 1; }));
}

// Under a service manager a page opener runs in a scope of its own, so that
// a browser it starts outlives the encoder's stop.
TEST_F(TrayTest, UnderAServiceManagerPagesOpenOutsideTheEncodersUnit)
{
    const ScopedVariable unit("INVOCATION_ID", "0123456789abcdef");
    const FakeProgram systemdRun{"systemd-run", "echo \"$@\" >> \"$here/run.txt\"\n"};
    commands.run(kTrayViewLogFiles);
    std::string ran;
    // The predicate keeps its last reading in ran, and the line end shows that the whole command
    // line is there to compare.
    EXPECT_TRUE(waitUntil([&] { return (ran = TempFolder::read(systemdRun.file("run.txt"))).ends_with('\n'); }));
    EXPECT_EQ(ran, "--user --scope --quiet --collect -- xdg-open http://127.0.0.1:8080/log/\n");
}

TEST_F(TrayTest, WithoutASessionBusTheHostIsHeadlessAndLogsTheAddress)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the pointer from getenv need not stay valid once the variable is removed.
    const std::string savedRuntime = runtime ? runtime : "";
    // A session bus can also be found through its socket in this folder, so an unreachable address
    // alone would not rule one out.
    unsetenv("XDG_RUNTIME_DIR");
    std::unique_ptr<TrayHost> host = makeTrayHost(commands, log.config.getLogger());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (runtime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    EXPECT_NE(dynamic_cast<HeadlessTray*>(host.get()), nullptr);
    EXPECT_TRUE(log.capture->waitFor("No notification area; the web interface is at http://127.0.0.1:8080/"));
}

// A taken port: the server retries, and the address is not given as working.
TEST_F(TrayTest, WebInterfaceNoteSaysWhenTheServerIsNotListeningYet)
{
    EXPECT_EQ(commands.webInterfaceNote(), "the web interface is at http://127.0.0.1:8080/");
    webWaiting = true;
    EXPECT_EQ(commands.webInterfaceNote(),
              "the web interface is not listening yet at http://127.0.0.1:8080/; it will retry");
    // With no waiting callback the note takes its plain form, even for port 0.
    TrayCommands withoutServer({[] { return 0; }, [] {}, [] {}, {}});
    EXPECT_EQ(withoutServer.webInterfaceNote(), "the web interface is at http://127.0.0.1:0/");
}

TEST(TrayIconImageTest, BackgroundGradientAndMarkColours)
{
    const TrayIconImage start(TrayIconImage::kStartColours);
    const TrayIconImage running(TrayIconImage::kRunningColours);
    EXPECT_EQ(start.pixel(0, 0), 0x204080u);
    // From the first corner to the opposite one, red and green rise by 15 and blue by 120 (0x80 to
    // 0xF8).
    EXPECT_EQ(start.pixel(15, 15), 0x2F4FF8u);
    EXPECT_EQ(start.pixel(2, 2), 0x9090FFu);
    EXPECT_EQ(running.pixel(2, 2), 0xFFFFFFu);
    // The softer mark colour is the mean of the mark and 0x204080, rounded down: for red (0xFF +
    // 0x20) / 2 = 0x8F. The start colours give 0x5868BF in the same way.
    EXPECT_EQ(running.pixel(4, 3), 0x8F9FBFu);
    int marked = 0;
    for (int row = 0; row < TrayIconImage::kSize; ++row) {
        for (int column = 0; column < TrayIconImage::kSize; ++column) {
            const bool mark = start.pixel(row, column) == 0x9090FF || start.pixel(row, column) == 0x5868BF;
            // Both colour sets must draw the same shape: a pixel is marked in both images or in
            // neither.
            EXPECT_EQ(mark, running.pixel(row, column) == 0xFFFFFF || running.pixel(row, column) == 0x8F9FBF);
            if (mark) {
                EXPECT_TRUE(row >= 2 && row <= 13 && column >= 2 && column <= 13) << row << "," << column;
                ++marked;
            }
        }
    }
    // Without this an icon with no mark at all would pass the loop.
    EXPECT_GT(marked, 30);
    // Each pixel is four bytes, alpha first, so 0x204080 becomes FF 20 40 80 whatever the
    // machine's byte order.
    const auto bytes = running.argbBigEndian();
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x40);
    EXPECT_EQ(bytes[3], 0x80);
}

} // namespace
