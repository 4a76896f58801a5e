#include "app/tray/web_interface_dialog.h"
#include "fake_program.h"
#include "virtual_display.h"
#include "scoped_variable.h"
#include "tests/child_signal_report.h"
#include "platform/process_spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Answer = std::pair<std::string, std::string>;

// A yad that records its arguments, one a line, prints the answer file and
// ends with the code in the code file.
class FakeYad {
public:
    explicit FakeYad(const std::string& answer = "", int code = 0)
    {
        TempFolder::write(program_.file("answer"), answer);
        TempFolder::write(program_.file("code"), std::to_string(code));
    }
    std::string arguments() const { return TempFolder::read(program_.file("arguments")); }

private:
    FakeProgram program_{"yad", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$here/arguments\"\n"
                                "cat \"$here/answer\"\nexit \"$(cat \"$here/code\")\"\n"};
};

struct DialogTest : ::testing::Test {
    // Shows the dialog, lets the (fake) program end by itself and returns what was accepted.
    std::vector<Answer> runDialog(const std::string& port, const std::string& whitelist)
    {
        std::vector<Answer> accepted;
        {
            WebInterfaceDialog dialog([&](const std::string& p, const std::string& w) { accepted.emplace_back(p, w); });
            EXPECT_TRUE(dialog.show(port, whitelist));
            for (int i = 0; i < 2000 && dialog.shown(); ++i) std::this_thread::sleep_for(10ms);
        }
        return accepted;
    }

    ScopedVariable display{"DISPLAY", ":99"};
    ScopedVariable wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(DialogTest, TheFormShowsBothTextsUnderTheirLabels)
{
    FakeYad yad;
    runDialog("8080", "-10.0.0.0/8");
    EXPECT_EQ(yad.arguments(), "--form\n--title=Web interface\n--width=480\n--field=Port\n--field=White list\n"
                               "--button=OK:0\n--button=Cancel:1\n--separator=\n\n--\n8080\n-10.0.0.0/8\n");
}

TEST_F(DialogTest, OnlyAnOkWithBothAnswersIsAccepted)
{
    const std::string longList(20000, 'a');
    struct Case {
        const char* what;
        std::string output;
        int code;
        std::vector<Answer> accepted;
    };
    const Case cases[] = {
        {"OK", "8081\n10.0.0.0/8\n", 0, {{"8081", "10.0.0.0/8"}}},
        {"OK with empty fields", "\n\n", 0, {{"", ""}}},
        {"OK from yad 0.40, which adds a line end", "8081\n10.0.0.0/8\n\n", 0, {{"8081", "10.0.0.0/8"}}},
        {"empty fields from yad 0.40", "\n\n\n", 0, {{"", ""}}},
        {"three answers and yad's line end", "8081\n/0\nmore\n\n", 0, {}},
        {"Cancel", "8081\n/0\n", 1, {}},
        {"the close box", "", 252, {}},
        {"one answer", "8081\n", 0, {}},
        {"three answers", "8081\n/0\nmore\n", 0, {}},
        {"a long answer is cut", "8081\n" + longList + "\n", 0, {{"8081", longList.substr(0, 16382)}}},
        {"output past the limit", "8081\n" + longList + longList + "\n", 0, {}},
    };
    for (const Case& c : cases) {
        FakeYad yad(c.output, c.code);
        EXPECT_EQ(runDialog("8080", "/0"), c.accepted) << c.what;
    }
}

TEST_F(DialogTest, WithoutADesktopOrYadNoDialogIsShown)
{
    FakeYad yad("8081\n/0\n");
    int accepted = 0;
    WebInterfaceDialog dialog([&](const std::string&, const std::string&) { ++accepted; });
    {
        ScopedVariable noDisplay("DISPLAY", "");
        EXPECT_FALSE(dialog.show("8080", "/0"));
    }
    {
        TempFolder empty;
        ScopedVariable noYad("PATH", empty.path().c_str());
        EXPECT_FALSE(dialog.show("8080", "/0"));
    }
    EXPECT_EQ(yad.arguments(), "");
    EXPECT_EQ(accepted, 0);
}

TEST_F(DialogTest, OneDialogAtATimeAndItClosesWithTheProgram)
{
    FakeProgram yad{"yad", "echo shown >> \"$here/shown\"\nexec sleep 600\n"};
    int accepted = 0;
    {
        WebInterfaceDialog dialog([&](const std::string&, const std::string&) { ++accepted; });
        EXPECT_TRUE(dialog.show("8080", "/0"));
        // The line, not the file: the shell creates the file before it writes to it.
        for (int i = 0; i < 6000 && TempFolder::read(yad.file("shown")) != "shown\n"; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(dialog.show("8080", "/0"));
        EXPECT_TRUE(dialog.shown());
    }
    EXPECT_EQ(TempFolder::read(yad.file("shown")), "shown\n");
    EXPECT_EQ(accepted, 0);
}

// A dialog program that ignores SIGTERM is killed after the close's wait; it
// started with no signal blocked or ignored.
TEST_F(DialogTest, ClosingADialogThatIgnoresSigtermKillsIt)
{
    ProbePrograms yad({"yad"}, "yad");
    int accepted = 0;
    {
        WebInterfaceDialog dialog([&](const std::string&, const std::string&) { ++accepted; });
        ASSERT_TRUE(dialog.show("8080", "/0"));
        for (int i = 0; i < 2000 && yad.report().empty(); ++i) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(cleanChildStarts(yad.report()), 1) << yad.report();
    EXPECT_EQ(accepted, 0);
}

// The close asks the dialog to end with SIGTERM, and ends the reading of its
// output even while a program the dialog started holds that output open.
TEST_F(DialogTest, ClosingSendsSigtermAndStopsReadingWhatItsProgramsHoldOpen)
{
    // The trap comes first: the holder's file tells that the dialog is ready for SIGTERM.
    FakeProgram yad{"yad", "trap 'echo term > \"$here/term\"; exit 0' TERM\n"
                           "sleep 600 &\necho $! > \"$here/holder\"\n"
                           "while :; do sleep 0.05; done\n"};
    int accepted = 0;
    std::future<void> closed = std::async(std::launch::async, [&] {
        WebInterfaceDialog dialog([&](const std::string&, const std::string&) { ++accepted; });
        ASSERT_TRUE(dialog.show("8080", "/0"));
        for (int i = 0; i < 6000 && !TempFolder::read(yad.file("holder")).ends_with('\n'); ++i)
            std::this_thread::sleep_for(10ms);
    });
    const bool ended = closed.wait_for(60s) == std::future_status::ready; // a hang guard
    // Frees a reader that would otherwise wait for the holder's end.
    kill(std::atoi(TempFolder::read(yad.file("holder")).c_str()), SIGKILL);
    closed.get();
    EXPECT_TRUE(ended);
    EXPECT_EQ(TempFolder::read(yad.file("term")), "term\n");
    EXPECT_EQ(accepted, 0);
}

// The real yad on a virtual X server: what is typed into its fields reaches
// the accept action after OK.
TEST(DialogOnXTest, TheRealDialogHandsOnWhatIsTyped)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb is installed by scripts/install-deps.sh";
    std::vector<Answer> accepted;
    {
        WebInterfaceDialog dialog([&](const std::string& p, const std::string& w) { accepted.emplace_back(p, w); });
        ASSERT_TRUE(dialog.show("8080", "/0"));
        ASSERT_TRUE(answerWebInterfaceDialog("18099", "127.0.0.0/8"));
        for (int i = 0; i < 6000 && dialog.shown(); ++i) std::this_thread::sleep_for(10ms); // a hang guard
    }
    EXPECT_EQ(accepted, (std::vector<Answer>{{"18099", "127.0.0.0/8"}}));
}

} // namespace
