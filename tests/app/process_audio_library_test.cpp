#include "app/process_shell.h"
#include "audio/device/portaudio_wrapper.h"
#include "tests/audio/eventually.h"
#include "tests/audio/fake_portaudio.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The exit code of a child that neither ended nor was stopped: a hang guard
// far beyond the few seconds a run takes under a sanitizer.
constexpr int kHung = 124;
constexpr auto kHangGuard = 240s;

// The whole encoder in this process (a death test's child, which it ends)
// over a scripted PortAudio with these limits. stopOnceStreaming: a stop is
// requested once the sound card delivers, as a termination signal would.
[[noreturn]] void runEncoder(const std::string& home, FakePortaudio& fake, PortaudioCallLimits limits,
                             bool stopOnceStreaming)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // NOLINT(concurrency-mt-unsafe): no thread runs yet
    PortaudioWrapper::replaceLibrary(fake, limits);
    std::thread([] {
        std::this_thread::sleep_for(kHangGuard);
        std::_Exit(kHung);
    }).detach();
    ProcessShell shell({home, home, home + "/tarvocom", home + "/common"}, true);
    if (stopOnceStreaming)
        std::thread([&fake, &shell] {
            eventually([&] { return fake.callbacks.load() > 0; });
            shell.requestStop(nullptr);
        }).detach();
    std::_Exit(shell.run());
}

std::string logText(const TempFolder& home)
{
    std::string text;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("tarvocom/tarvocom.log"), ignored))
        text += TempFolder::read(entry.path());
    return text;
}

// The sound server hangs at the start (frozen, not dead: no watch hears it
// end): the first device-list call never returns. The process gives it up
// after the give-up limit and ends with the code that asks for a restart.
TEST(ProcessAudioLibrary, ACallThatNeverReturnsAtTheStartEndsTheProcessForARestart)
{
    TempFolder home;
    FakePortaudio fake;
    fake.hangCounts = true;
    EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 1s}, false),
                ::testing::ExitedWithCode(ProcessShell::kAudioLibraryStuckExit), "");
    const std::string log = logText(home);
    EXPECT_NE(log.find("PortAudio did not return from a call (request 2) within 1 s"), std::string::npos) << log;
    EXPECT_NE(log.find("stops with exit code 75 for its service manager to start it again"), std::string::npos)
        << log;
}

// The sound server ends while PortAudio initialises, before the process has
// set its handler for an unusable library: the handler hears of it once it
// is set, and the process saves its settings and ends for a restart.
TEST(ProcessAudioLibrary, AServerLostBeforeTheHandlerExistsEndsTheProcessForARestart)
{
    TempFolder home;
    FakePortaudio fake;
    fake.loseServerAtInitialize = true;
    EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 120s}, false),
                ::testing::ExitedWithCode(ProcessShell::kAudioLibraryStuckExit), "");
    const std::string log = logText(home);
    EXPECT_NE(log.find("The sound server under PortAudio ended"), std::string::npos) << log;
    EXPECT_NE(log.find("stops with exit code 75 for its service manager to start it again"), std::string::npos)
        << log;
    EXPECT_NE(TempFolder::read(home.file("tarvocom/tarvocom.ini")).find("[Web interface]\r\n"), std::string::npos);
}

// Slow is not dead: a first device-list call slower than the reply limit is
// logged with how long it took, the card opens, and the process runs on
// until it is asked to stop.
TEST(ProcessAudioLibrary, ACallSlowerThanTheReplyLimitEndsNothing)
{
    TempFolder home;
    FakePortaudio fake;
    fake.slowCountMs = 400;
    EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 120s}, true), ::testing::ExitedWithCode(0), "");
    const std::string log = logText(home);
    EXPECT_NE(log.find("to return from a call (request 2), over its reply limit of 0.1 s"), std::string::npos) << log;
    EXPECT_NE(log.find("Opening input device #0 (\"device 0\" @ JACK Audio Connection Kit)"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot be used again"), std::string::npos) << log;
}

} // namespace
