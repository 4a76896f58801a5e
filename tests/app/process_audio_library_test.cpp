#include "app/process_shell.h"
#include "audio/device/portaudio_wrapper.h"
#include "tests/audio/eventually.h"
#include "tests/audio/fake_portaudio.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The exit code of a child that neither ended nor was stopped: a hang guard
// far beyond the few seconds a run takes under a sanitizer.
constexpr int kHung = 124;
constexpr auto kHangGuard = 240s;

// What a thread of the running encoder does beside it.
using Meanwhile = void (*)(FakePortaudio& fake, ProcessShell& shell);

// The encoder a death test's child runs, and whether the next file the
// settings make (its mode set to the owner's alone) asks that encoder to
// stop, as a termination signal would, from inside the step that makes it.
std::atomic<ProcessShell*> runningShell{nullptr};
std::atomic<bool> stopWhenAFileIsMade{false};

// A stop is requested once the sound card delivers, as a termination signal would.
void stopOnceStreaming(FakePortaudio& fake, ProcessShell& shell)
{
    eventually([&] { return fake.callbacks.load() > 0; });
    shell.requestStop(nullptr);
}

// The whole encoder in this process (a death test's child, which it ends)
// over a scripted PortAudio with these limits.
[[noreturn]] void runEncoder(const std::string& home, FakePortaudio& fake, PortaudioCallLimits limits,
                             Meanwhile meanwhile = nullptr)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // NOLINT(concurrency-mt-unsafe): no thread runs yet
    // The log on standard output also holds what came before its file was opened.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    PortaudioWrapper::replaceLibrary(fake, limits);
    std::thread([] {
        std::this_thread::sleep_for(kHangGuard);
        std::_Exit(kHung);
    }).detach();
    ProcessShell shell({home, home, home + "/tarvocom", home + "/common"}, true);
    runningShell = &shell;
    if (meanwhile) std::thread([&fake, &shell, meanwhile] { meanwhile(fake, shell); }).detach();
    std::_Exit(shell.run());
}

// A settings file in home that names a card; its text.
std::string writeSettings(const TempFolder& home)
{
    const std::string text = "[Input sound card]\r\nDevice ID=device 1 (JACK Audio Connection Kit)\r\n";
    mkdir(home.file("tarvocom").c_str(), 0700);
    TempFolder::write(home.file("tarvocom/tarvocom.ini"), text);
    return text;
}

// What a stop before the settings were read says of the file.
constexpr const char* kLeftAsItWas = "Tarvocom stops before it read its settings; the settings file ";

// How the test of a stop during the start stops the encoder.
void (*stopWhileHeld)(FakePortaudio& fake, ProcessShell& shell) = nullptr;

std::string logText(const TempFolder& home)
{
    std::string text;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("tarvocom/tarvocom.log"), ignored))
        text += TempFolder::read(entry.path());
    return text;
}

// The ways the audio library becomes unusable at the start, each ending
// the process in order with the code that asks for a restart, the settings
// saved: the sound server hangs (frozen, not dead: no watch hears it end)
// and the first device-list call never returns, so it is given up after the
// give-up limit; the server ends while PortAudio initialises, before the
// process has set its handler for an unusable library, which hears of it
// once it is set; PortAudio aborts inside its initialisation (its JACK host
// asserts on a server that ended between its calls). None of these stops
// waits for the library: with the give-up limit and the bound after an abort
// at three minutes, a stop that waited for the thread parked in the library
// would show in the time the run takes. Each stop comes before the settings
// were read, so the file is left as it was, and the log says so.
TEST(ProcessAudioLibrary, AnUnusableLibraryAtTheStartEndsTheProcessForARestart)
{
    struct Case {
        std::atomic<bool> FakePortaudio::*fault;
        PortaudioCallLimits limits;
        // A pattern for the log on standard output. What is logged while
        // PortAudio first initialises may come before the logger runs: the
        // line that says so is not waited for.
        const char* why;
    };
    const Case cases[] = {
        {&FakePortaudio::hangCounts, {100ms, 1s, 180s}, "PortAudio did not return from a call .request 2. within 1 s"},
        {&FakePortaudio::loseServerAtInitialize, {100ms, 180s, 180s}, "cannot be used again in this process"},
        {&FakePortaudio::abortAtInitialize, {100ms, 180s, 180s}, "cannot be used again in this process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        TempFolder home;
        const std::string settings = writeSettings(home);
        FakePortaudio fake;
        fake.*c.fault = true;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EXIT(runEncoder(home.path(), fake, c.limits),
                    ::testing::ExitedWithCode(ExitPolicy::kAudioLibraryStuckExit), c.why);
        // Far below the three minutes, far above a run under a sanitizer on
        // a loaded machine (7 s at a load of 30).
        EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);
        const std::string log = logText(home);
        EXPECT_NE(log.find("stops with exit code 75 for its service manager to start it again"), std::string::npos)
            << log;
        EXPECT_NE(log.find(kLeftAsItWas), std::string::npos) << log;
        EXPECT_EQ(TempFolder::read(home.file("tarvocom/tarvocom.ini")), settings);
    }
}

// A stop that comes during the start is taken before the start's next step,
// here while the first device-list call is held (a sound server slow to
// answer at a loaded station): a termination signal, the termination signals
// lost, the sound server's end. The start goes no further than the step in
// hand: the settings are not read (the file stays as it was, as the log
// says), no card is opened and no web server listens; the process stops in
// order with the stop's exit code.
TEST(ProcessAudioLibrary, AStopDuringTheStartIsTakenBeforeTheStartsNextStep)
{
    struct Case {
        void (*stop)(FakePortaudio& fake, ProcessShell& shell);
        int code;
        const char* said;
    };
    const Case cases[] = {
        {[](FakePortaudio&, ProcessShell& shell) { shell.requestStop("SIGTERM"); }, 0,
         "Received interrupt signal, shutting down (SIGTERM)"},
        {[](FakePortaudio&, ProcessShell& shell) { shell.stopForLostSignals(EBADF); }, ExitPolicy::kSignalsLostExit,
         "Termination signals can no longer be received"},
        {[](FakePortaudio& fake, ProcessShell&) { fake.loseServer(); }, ExitPolicy::kAudioLibraryStuckExit,
         "stops with exit code 75 for its service manager to start it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TempFolder home;
        const std::string settings = writeSettings(home);
        FakePortaudio fake;
        fake.serverTells = true;
        fake.hangCounts = true;
        stopWhileHeld = c.stop; // read by the death test's child
        const Meanwhile stopThenRelease = [](FakePortaudio& library, ProcessShell& shell) {
            while (library.hanging.load() == 0) std::this_thread::sleep_for(5ms);
            stopWhileHeld(library, shell);
            library.releaseHangs();
        };
        EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 180s, 180s}, stopThenRelease),
                    ::testing::ExitedWithCode(c.code), "");
        const std::string log = logText(home);
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find("Tarvocom stopping."), std::string::npos) << log;
        for (const char* laterStep : {"Settings file in use", "Opening input device", "the web interface is at"})
            EXPECT_EQ(log.find(laterStep), std::string::npos) << laterStep << "\n" << log;
        EXPECT_NE(log.find(kLeftAsItWas), std::string::npos) << log;
        EXPECT_EQ(TempFolder::read(home.file("tarvocom/tarvocom.ini")), settings);
    }
}

// A stop that comes during a later step of the start is taken before the
// step after it, not only one that comes before the settings are read: here
// it comes while the settings' load keeps a copy of a file read in part
// (the settings are then not applied, no card is opened), and while the
// start's save writes the first settings file (no web server listens then).
// The settings read are saved at the stop.
TEST(ProcessAudioLibrary, AStopDuringALaterStepOfTheStartIsTakenBeforeTheStepAfterIt)
{
    struct Row {
        const char* step;
        const char* file; // null: none, so the start saves one
        const char* said;
        std::vector<const char*> notDone;
    };
    const Row rows[] = {
        {"the settings' load", "[Input sound card]\r\nGain=2\r\nstray\r\n", "The settings file is read only in part and is kept whole as",
         {"Opening input device", "the web interface is at"}},
        {"the start's save", nullptr, "No settings file yet", {"the web interface is at"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        TempFolder home;
        ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
        if (row.file) TempFolder::write(home.file("tarvocom/tarvocom.ini"), row.file);
        FakePortaudio fake;
        stopWhenAFileIsMade = true; // read by the death test's child
        EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 180s, 180s}), ::testing::ExitedWithCode(0), "");
        const std::string log = logText(home);
        for (const char* said : {row.said, "Received interrupt signal, shutting down (SIGTERM)", "Tarvocom stopping."})
            EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
        for (const char* laterStep : row.notDone)
            EXPECT_EQ(log.find(laterStep), std::string::npos) << laterStep << "\n" << log;
        const std::string saved = TempFolder::read(home.file("tarvocom/tarvocom.ini"));
        EXPECT_NE(saved.find("\r\n[Web interface]\r\n"), std::string::npos) << saved;
    }
    stopWhenAFileIsMade = false;
}

// An abort inside the library bounds the stop it begins, whatever the save
// does: here this process holds a lease on the settings file's new copy and
// never lets it go, so the save's open waits the kernel's lease-break time
// (45 s by default). The process still ends for a restart, well before that.
TEST(ProcessAudioLibrary, AnAbortInTheLibraryEndsTheProcessWhenTheSaveNeverReturns)
{
    TempFolder home;
    ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
    const std::string newCopy = home.file("tarvocom/tarvocom.ini.NEW");
    TempFolder::write(newCopy, "");
    const int leased = open(newCopy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(leased, 0);
    // The kernel asks the lease's holder to let go with SIGIO, which would
    // end this process by default.
    const sighandler_t previous = std::signal(SIGIO, SIG_IGN);
    ASSERT_EQ(fcntl(leased, F_SETLEASE, F_RDLCK), 0) << std::strerror(errno);
    FakePortaudio fake;
    fake.abortAtInitialize = true;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 120s, 1s}),
                ::testing::ExitedWithCode(ExitPolicy::kAudioLibraryStuckExit), "");
    // Far below the lease-break time, far above a run under a sanitizer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    ::close(leased);
    std::signal(SIGIO, previous);
}

// The end the bound after an abort forces (here at once: a bound of 0)
// passes the logger by: its own line, on standard output and in the log
// file, says why the process ended. The abort comes in the card's open,
// once the log file is written.
TEST(ProcessAudioLibrary, AnEndForcedAfterAnAbortLeavesItsOwnLine)
{
    TempFolder home;
    FakePortaudio fake;
    fake.abortAtOpen = true;
    constexpr const char* kLastWords =
        "critical: The process did not stop within 0 s of PortAudio's abort inside a call; it ends now with exit code 75";
    EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 120s, 0ms}),
                ::testing::ExitedWithCode(ExitPolicy::kAudioLibraryStuckExit), kLastWords);
    const std::string log = logText(home);
    EXPECT_NE(log.find(kLastWords), std::string::npos) << log;
}

// The card's ports come back, if they were away, while a call hangs.
void cardThereDuringTheCall(FakePortaudio& library, ProcessShell&)
{
    while (library.hanging.load() == 0) std::this_thread::sleep_for(5ms);
    library.setAway("card", false);
    std::this_thread::sleep_for(60s);
    std::_Exit(kHung);
}

// The server runs no cycle once the card streams (another client hangs), and
// the close before the watchdog's reopen waits for one.
void serverHeldUpWhileStreaming(FakePortaudio& library, ProcessShell&)
{
    eventually([&] { return library.callbacks.load() > 0; });
    library.hangStops = true;
    library.mute();
    std::this_thread::sleep_for(60s);
    std::_Exit(kHung);
}

// A call that never returns (a synchronous sound server left broken by a
// client that vanished, or held up by one that hangs) while the configured
// card's ports are on the server is given up, whatever device a stream is
// of, and the process ends for a restart, which takes the card, rather than
// leaving it silent for the give-up limit (three minutes here; a minute
// after the card is there counts as a hang). The card's own open, with its
// ports there from the start; the default's, standing in after the grace
// for a card that is away and comes back while the open is out; the close
// of the card's stream before the watchdog's reopen; the first question
// whether the server has the card, before anything is opened. The exit
// names that cause, not the server's end: the server runs.
TEST(ProcessAudioLibrary, ACallThatNeverReturnsIsGivenUpWhileTheCardIsThere)
{
    struct Case {
        bool cardAway;
        Meanwhile meanwhile;
        std::atomic<bool> FakePortaudio::*hang; // null: the meanwhile makes the call hang
        const char* opened;                       // null: nothing is opened
        const char* call;                         // as the log names it
        const char* given;                        // what the log says is given up
    };
    const Case cases[] = {
        {false, cardThereDuringTheCall, &FakePortaudio::hangOpens,
         "Opening input device #1 (\"card\" @ JACK Audio Connection Kit)", "the open of a stream", "open"},
        {true, cardThereDuringTheCall, &FakePortaudio::hangOpens,
         "Opening input device #0 (\"system\" @ JACK Audio Connection Kit)", "the open of a stream", "open"},
        {false, serverHeldUpWhileStreaming, nullptr, "Opening input device #1 (\"card\" @ JACK Audio Connection Kit)",
         "the close of a stream", "close"},
        {false, cardThereDuringTheCall, &FakePortaudio::hangServerQuestions, nullptr, "a call .request 13.", "call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        SCOPED_TRACE(c.cardAway);
        TempFolder home;
        ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
        TempFolder::write(home.file("tarvocom/tarvocom.ini"),
                          "[Input sound card]\r\nDevice ID=card (JACK Audio Connection Kit)\r\n");
        FakePortaudio fake({"system", "card"});
        fake.serverTells = true;
        fake.setAway("card", c.cardAway);
        if (c.hang) fake.*c.hang = true;
        EXPECT_EXIT(runEncoder(home.path(), fake, {.reply = 100ms, .giveUp = 180s, .withCard = 100ms}, c.meanwhile),
                    ::testing::ExitedWithCode(ExitPolicy::kAudioLibraryStuckExit),
                    fmt::format("PortAudio did not return from {} within [0-9.]+ s while the ports of sound card "
                                "\"card .JACK Audio Connection Kit.\" are on the sound server .another of its "
                                "clients may hang.: the {} is given up",
                                c.call, c.given));
        const std::string log = logText(home);
        if (c.opened) EXPECT_NE(log.find(c.opened), std::string::npos) << log;
        else EXPECT_EQ(log.find("Opening input device"), std::string::npos) << log;
        EXPECT_NE(log.find("cannot be used again in this process (a call into PortAudio did not return while the "
                           "sound card's ports are on the sound server, which runs: another of the server's clients "
                           "may hang); Tarvocom saves its settings and stops with exit code 75 for its service "
                           "manager to start it again"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("server ended"), std::string::npos) << log;
    }
}

// Slow is not dead: a first device-list call slower than the reply limit is
// logged with how long it took, the card opens, and the process runs on
// until it is asked to stop.
TEST(ProcessAudioLibrary, ACallSlowerThanTheReplyLimitEndsNothing)
{
    TempFolder home;
    FakePortaudio fake;
    fake.slowCountMs = 400;
    EXPECT_EXIT(runEncoder(home.path(), fake, {100ms, 120s}, stopOnceStreaming), ::testing::ExitedWithCode(0), "");
    const std::string log = logText(home);
    EXPECT_NE(log.find("to return from a call (request 2), over its reply limit of 0.1 s"), std::string::npos) << log;
    EXPECT_NE(log.find("Opening input device #0 (\"device 0\" @ JACK Audio Connection Kit)"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot be used again"), std::string::npos) << log;
}

} // namespace

// Every fchmod of this test's processes passes here: the settings give each
// file they make the owner's mode alone, so a stop asked for here comes
// during the step that makes the file.
extern "C" int fchmod(int fd, mode_t mode)
{
    ProcessShell* shell = runningShell.load();
    if (shell && stopWhenAFileIsMade.exchange(false)) shell->requestStop("SIGTERM");
    using Fchmod = int (*)(int, mode_t);
    static const auto libc = reinterpret_cast<Fchmod>(dlsym(RTLD_NEXT, "fchmod"));
    return libc(fd, mode);
}
