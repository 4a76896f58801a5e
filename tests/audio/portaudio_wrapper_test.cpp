#include "audio/device/portaudio_wrapper.h"
#include "audio/device/sound_device_sort.h"
#include "eventually.h"
#include "fake_portaudio.h"
#include "log_capture.h"
#include "logging/repeat_limiter.h"

#include <gtest/gtest.h>

#include "params/option_tables.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

namespace {

class PortaudioWrapperTest : public ::testing::Test {
protected:
    CapturedConfig captured;
    FakePortaudio fake;
};

TEST_F(PortaudioWrapperTest, AnswersEachRequestOnTheServiceThread)
{
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    EXPECT_EQ(wrapper.getDeviceCount(), 2);
    ASSERT_NE(wrapper.getDeviceInfo(1), nullptr);
    EXPECT_STREQ(wrapper.getDeviceInfo(1)->name, "device 1");
    EXPECT_EQ(wrapper.getDeviceInfo(-1), nullptr);
    EXPECT_EQ(wrapper.getHostApiInfo(3), nullptr);
    // Whatever rate the parameters would suggest, the test is made at 192000 Hz.
    const PaStreamParameters parameters{0, 1, paFloat32, 0.0, nullptr};
    EXPECT_EQ(wrapper.isFormatSupported(&parameters, nullptr), paFormatIsSupported);
    EXPECT_EQ(wrapper.getDefaultOutputDevice(), paNoDevice);
    // Codes outside the table are answered with cleared results.
    for (auto code : {PortaudioRequest::None, static_cast<PortaudioRequest>(13)}) wrapper.post(code);
    EXPECT_EQ(wrapper.getDeviceInfo(0)->name, std::string("device 0"));
}

TEST_F(PortaudioWrapperTest, ServesConcurrentRequestersOneAtATime)
{
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    std::vector<std::future<bool>> requesters;
    requesters.reserve(4);
    for (int t = 0; t < 4; ++t)
        requesters.push_back(std::async(std::launch::async, [&wrapper, t] {
            for (int i = 0; i < 200; ++i) {
                const int device = (t + i) % 2;
                const PaDeviceInfo* info = wrapper.getDeviceInfo(device);
                if (!info || info->name != "device " + std::to_string(device)) return false;
                if (wrapper.getDeviceCount() != 2) return false;
            }
            return true;
        }));
    for (auto& r : requesters) EXPECT_TRUE(r.get());
}

TEST_F(PortaudioWrapperTest, ReinitialisingTerminatesFirstAndAFailureIsReported)
{
    {
        PortaudioWrapper wrapper(fake);
        wrapper.start(&captured.config);
        wrapper.reinitialize();
        EXPECT_EQ(fake.initializations.load(), 2);
        EXPECT_EQ(fake.terminations.load(), 1);
        fake.initializeResult = paInternalError;
        wrapper.reinitialize();
        wrapper.start(&captured.config);
    }
    // The failed initialisation is not terminated at the end.
    EXPECT_EQ(fake.terminations.load(), 2);
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Failed to initialize portaudio: Fake failure"), 1);
    EXPECT_EQ(captured.capture->count("Cannot list audio devices..."), 1);
    EXPECT_EQ(captured.capture->count("Starting portaudiowrapper, but already started!"), 1);
}

TEST_F(PortaudioWrapperTest, RequestsWithoutAServiceThreadFailAtOnce)
{
    PortaudioWrapper wrapper(fake);
    EXPECT_EQ(wrapper.getDeviceCount(), paNotInitialized);
    EXPECT_EQ(wrapper.getDeviceInfo(0), nullptr);
    EXPECT_EQ(fake.initializations.load(), 0);
    wrapper.start(&captured.config);
    EXPECT_EQ(wrapper.getDeviceCount(), 2);
    wrapper.stop();
    EXPECT_EQ(fake.terminations.load(), 1);
    EXPECT_EQ(wrapper.getDeviceCount(), paNotInitialized);
}

// The wake that ends the service thread at a stop must not answer the first
// request after the next start, nor shift every later reply by one request.
TEST_F(PortaudioWrapperTest, ARestartedWrapperAnswersEachRequestItself)
{
    PortaudioWrapper wrapper(fake);
    for (int run = 0; run < 3; ++run) {
        wrapper.start(&captured.config);
        EXPECT_EQ(wrapper.getDeviceCount(), 2) << run;
        for (int device : {1, 0, 1}) {
            const PaDeviceInfo* info = wrapper.getDeviceInfo(device);
            ASSERT_NE(info, nullptr) << run;
            EXPECT_EQ(info->name, "device " + std::to_string(device)) << run;
        }
        EXPECT_EQ(wrapper.getDefaultOutputDevice(), paNoDevice) << run;
        wrapper.stop();
    }
}

// PortAudio initialises before the watch connects, while no other client of
// the process is on the server, and is terminated before the watch closes. At the
// stop PortAudio is terminated, so that the server sees its client leave; a
// stop runs settled, so that the close after it does not unregister ports
// under JACK's notices.
TEST_F(PortaudioWrapperTest, AtTheStopTheLibraryIsTerminatedInsideItsWatchAndStopsRunSettled)
{
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    PaStream* stream = nullptr;
    const PaStreamParameters input{0, 1, paFloat32, 0.02, nullptr};
    ASSERT_EQ(wrapper.openStream(&stream, &input, nullptr, 192000.0, 0, paNoFlag, nullptr, nullptr), paNoError);
    EXPECT_EQ(wrapper.stopStream(stream), paNoError);
    EXPECT_EQ(fake.settledStops.load(), 1);
    EXPECT_EQ(wrapper.closeStream(stream), paNoError);
    EXPECT_EQ(fake.watchesAtInitialize.load(), 0);
    wrapper.reinitialize();
    EXPECT_EQ(fake.watchesAtTerminate.load(), 1);
    EXPECT_EQ(fake.watchesAtInitialize.load(), 0);
    wrapper.stop();
    EXPECT_EQ(fake.terminations.load(), 2);
    EXPECT_EQ(fake.watchesAtTerminate.load(), 1);
    EXPECT_EQ(fake.openWatches.load(), 0);
    EXPECT_FALSE(wrapper.abandoned());
    EXPECT_EQ(wrapper.getDeviceCount(), paNotInitialized);
}

// libjack's close of a client can wait for good. At the stop each step of
// the library's leave (PortAudio's termination, the watch's close) is given
// up after the leave limit and named in the log; the thread left inside it
// ends untouched once it returns.
TEST(PortaudioWrapperLeaveTest, AStopGivesUpAHungLeaveAfterTheLeaveLimitAndNamesIt)
{
    struct Case {
        std::atomic<bool> FakePortaudio::*hang;
        const char* named;
    };
    for (const Case& c : {Case{&FakePortaudio::hangTerminations, "The termination of PortAudio"},
                          Case{&FakePortaudio::hangWatchCloses, "The close of the encoder's watch client"}}) {
        SCOPED_TRACE(c.named);
        CapturedConfig captured;
        FakePortaudio library;
        PortaudioCallLimits limits = kHangLimits;
        limits.leave = std::chrono::milliseconds(200);
        PortaudioWrapper wrapper(library, limits);
        wrapper.start(&captured.config);
        ASSERT_EQ(wrapper.getDeviceCount(), 2);
        library.*c.hang = true;
        const auto stopAt = std::chrono::steady_clock::now();
        wrapper.stop();
        // Far below the give-up limit, which a request under way may take.
        EXPECT_LT(std::chrono::steady_clock::now() - stopAt, limits.giveUp);
        EXPECT_TRUE(wrapper.abandoned());
        // A second stop (the process's owner stops it too) waits no more.
        const auto againAt = std::chrono::steady_clock::now();
        wrapper.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - againAt, limits.leave);
        captured.flushLog();
        EXPECT_EQ(captured.capture->count(c.named), 1);
        EXPECT_EQ(captured.capture->count("is given up (libjack's close of a client can wait for good)"), 1);
        library.releaseHangs();
        ASSERT_TRUE(eventually([&] { return !wrapper.abandoned(); }));
        EXPECT_EQ(library.openWatches.load(), 0);
    }
}

TEST_F(PortaudioWrapperTest, ListsTheDevicesThatDeliverOneFloatChannelAt192kHz)
{
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    const auto inputs = wrapper.buildDeviceList(SoundcardMode::Input);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].index, 1);
    EXPECT_EQ(inputs[1].label, "device 1 (JACK Audio Connection Kit)");
    EXPECT_EQ(inputs[1].name, inputs[1].label);
    // No device takes output.
    EXPECT_TRUE(wrapper.buildDeviceList(SoundcardMode::Output).empty());
    EXPECT_EQ(wrapper.defaultInputDevice(), 0);
    EXPECT_FALSE(wrapper.probeDevice(SoundcardMode::Input, 7, nullptr, nullptr));
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Unknown audio device 7"), 1);
}

// Reports that can come with every call or every look-up (a server slow for
// a while, a device list asked for again and again) give a few lines each,
// and the rest are counted when the wrapper goes.
TEST(PortaudioWrapperRepeatsTest, ABurstOfOneReportGivesAFewLinesAndTheCountHeld)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* text;
        std::function<void(PortaudioWrapper&, FakePortaudio&)> occur;
    };
    PaDeviceInfo unknownHostApi{};
    unknownHostApi.hostApi = 5;
    const Case cases[] = {
        {"Unknown audio device 7",
         [](PortaudioWrapper& w, FakePortaudio&) { w.probeDevice(SoundcardMode::Input, 7, nullptr, nullptr); }},
        {"Unknown host api 5 for device 1",
         [&](PortaudioWrapper& w, FakePortaudio&) { w.probeDevice(SoundcardMode::Input, 1, &unknownHostApi, nullptr); }},
        {"over its reply limit of 0.05 s",
         [](PortaudioWrapper& w, FakePortaudio& fake) {
             fake.slowCountMs = 80;
             w.getDeviceCount();
         }},
    };
    for (const Case& c : cases) {
        CapturedConfig captured;
        FakePortaudio fake;
        {
            PortaudioWrapper wrapper(fake, {50ms, 60s});
            wrapper.start(&captured.config);
            for (int i = 0; i < 8; ++i) c.occur(wrapper, fake);
        }
        captured.flushLog();
        EXPECT_EQ(captured.capture->count(c.text), RepeatLimiter::kDefaultBurst + 1) << c.text;
        EXPECT_EQ(captured.capture->count("3 repeats of this message were held back: "), 1) << c.text;
    }
}

TEST(PortaudioWrapperEmptyTest, NoDevicesGiveAnEmptyListAndNoDefault)
{
    CapturedConfig captured;
    FakePortaudio fake(0);
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    EXPECT_TRUE(wrapper.buildDeviceList(SoundcardMode::Input).empty());
    EXPECT_EQ(wrapper.defaultInputDevice(), -1);
}

TEST(PortaudioWrapperPiTest, FindsTheRaspberryPiCardByItsExactName)
{
    const std::vector<std::string> none = {"device 0", "snd_rpi_wsp (hw:1,0)", "SND_RPI_WSP"};
    struct Case {
        std::vector<std::string> names;
        int found;
    };
    const Case cases[] = {
        {{}, -1},
        {none, -1},
        {{"device 0", "snd_rpi_wsp", "snd_rpi_wsp"}, 1},
    };
    for (const Case& c : cases) {
        CapturedConfig captured;
        FakePortaudio fake(c.names);
        PortaudioWrapper wrapper(fake);
        wrapper.start(&captured.config);
        EXPECT_EQ(wrapper.findRaspberryPiDevice(), c.found) << c.names.size();
        wrapper.stop();
    }
}

// A call into PortAudio that does not return (a JACK stream whose server
// died) holds neither its requester nor anyone after it: the requester gets
// paTimedOut after the give-up limit, later requests fail at once while the
// call is out, the handler hears of it once, and the wrapper answers again
// once the call is back.
TEST_F(PortaudioWrapperTest, AnOverdueCallTimesOutAndTheWrapperAnswersAgainWhenItReturns)
{
    PortaudioWrapper wrapper(fake, kHangLimits);
    std::atomic<int> told{0};
    wrapper.onUnresponsive([&] { ++told; });
    wrapper.start(&captured.config);
    fake.hangStops = true;
    int stream = 0;
    EXPECT_EQ(wrapper.closeStream(&stream), paTimedOut);
    EXPECT_TRUE(wrapper.unresponsive());
    EXPECT_EQ(wrapper.getDeviceCount(), paTimedOut);
    EXPECT_EQ(wrapper.getDeviceInfo(0), nullptr);
    EXPECT_EQ(told.load(), 1);
    fake.releaseHangs();
    ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
    EXPECT_EQ(wrapper.getDeviceCount(), 2);
    EXPECT_STREQ(wrapper.getDeviceInfo(1)->name, "device 1");
    EXPECT_EQ(told.load(), 1);
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("PortAudio did not return from a call (request 7) within 5 s"), 1);
}

// Slow is not dead: a call slower than the reply limit on a server that still
// runs is answered, logged once with how long it took, and gives nothing up.
TEST_F(PortaudioWrapperTest, ACallOverTheReplyLimitIsAnsweredAndLoggedWithoutGivingUp)
{
    using namespace std::chrono_literals;
    PortaudioWrapper wrapper(fake, {100ms, 60s});
    std::atomic<int> told{0};
    wrapper.onUnresponsive([&] { ++told; });
    wrapper.start(&captured.config);
    fake.slowCountMs = 400;
    EXPECT_EQ(wrapper.getDeviceCount(), 2);
    EXPECT_TRUE(wrapper.usable());
    EXPECT_FALSE(wrapper.abandoned());
    EXPECT_EQ(wrapper.getDeviceCount(), 2);
    EXPECT_EQ(told.load(), 0);
    captured.flushLog();
    const std::vector<std::string> lines = captured.capture->lines();
    int overruns = 0;
    for (const std::string& line : lines) {
        if (line.find("to return from a call (request 2), over its reply limit of 0.1 s") == std::string::npos)
            continue;
        ++overruns;
        // "PortAudio took <seconds> s ...": at least the time the call slept.
        EXPECT_GE(std::stod(line.substr(line.find("took ") + 5)), 0.4) << line;
    }
    EXPECT_EQ(overruns, 1);
    EXPECT_EQ(captured.capture->count("did not return"), 0);
}

// A sound server that ends while a requester waits for a call into it
// releases that requester at once, long before the give-up limit.
TEST_F(PortaudioWrapperTest, AnEndedServerReleasesTheRequesterOfAHungCall)
{
    using namespace std::chrono_literals;
    std::atomic<int> told{0};
    PortaudioWrapper wrapper(fake, {100ms, 600s});
    wrapper.onUnresponsive([&] { ++told; });
    wrapper.start(&captured.config);
    fake.hangCounts = true;
    auto count = std::async(std::launch::async, [&] { return wrapper.getDeviceCount(); });
    ASSERT_TRUE(eventually([&] { return fake.hanging.load() == 1; }));
    fake.loseServer();
    ASSERT_EQ(count.wait_for(30s), std::future_status::ready); // a hang guard only
    EXPECT_EQ(count.get(), paDeviceUnavailable);
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(wrapper.getDeviceCount(), paDeviceUnavailable);
    fake.releaseHangs();
    ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
    wrapper.stop();
    EXPECT_EQ(fake.terminations.load(), 0);
}

// An open that comes back after its requester gave up leaves no stream open.
TEST_F(PortaudioWrapperTest, AStreamOpenedAfterItsRequesterGaveUpIsClosedAgain)
{
    PortaudioWrapper wrapper(fake, kHangLimits);
    wrapper.start(&captured.config);
    fake.hangOpens = true;
    const PaStreamParameters parameters{0, 1, paFloat32, 0.0, nullptr};
    PaStream* stream = nullptr;
    EXPECT_EQ(wrapper.openStream(&stream, &parameters, nullptr, 192000.0, 0, paNoFlag, nullptr, nullptr), paTimedOut);
    EXPECT_EQ(stream, nullptr);
    fake.releaseHangs();
    ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
    EXPECT_EQ(fake.opens.load(), 1);
    EXPECT_EQ(fake.closes.load(), 1);
    EXPECT_EQ(fake.lastOpenedDevice.load(), 0); // the copied parameters outlived the requester's
}

// A stop does not wait for a call that is already overdue: it leaves the
// service thread inside it, refuses a new start while it is there, and the
// thread, when the call returns, ends without terminating the library.
TEST_F(PortaudioWrapperTest, AStopLeavesAnOverdueCallBehind)
{
    PortaudioWrapper wrapper(fake, kHangLimits);
    wrapper.start(&captured.config);
    fake.hangStops = true;
    int stream = 0;
    EXPECT_EQ(wrapper.stopStream(&stream), paTimedOut);
    wrapper.stop();
    EXPECT_TRUE(wrapper.abandoned());
    EXPECT_EQ(wrapper.getDeviceCount(), paNotInitialized);
    wrapper.start(&captured.config);
    EXPECT_EQ(wrapper.getDeviceCount(), paNotInitialized);
    fake.releaseHangs();
    ASSERT_TRUE(eventually([&] { return !wrapper.abandoned(); }));
    EXPECT_EQ(fake.initializations.load(), 1);
    EXPECT_EQ(fake.terminations.load(), 0);
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("PortAudio is still inside a call that did not return; it stays unused"), 1);
}

// The sound server under PortAudio ends (a JACK server killed): PortAudio
// must neither be asked anything more nor terminated, nor the watch's client
// closed, and the owner hears of it once.
TEST_F(PortaudioWrapperTest, AnEndedSoundServerRetiresTheLibrary)
{
    std::atomic<int> told{0};
    {
        PortaudioWrapper wrapper(fake);
        wrapper.onUnresponsive([&] { ++told; });
        wrapper.start(&captured.config);
        EXPECT_EQ(wrapper.getDeviceCount(), 2);
        EXPECT_TRUE(wrapper.usable());
        fake.loseServer();
        fake.loseServer();
        EXPECT_FALSE(wrapper.usable());
        EXPECT_TRUE(wrapper.abandoned());
        EXPECT_EQ(wrapper.getDeviceCount(), paDeviceUnavailable);
        wrapper.reinitialize();
        wrapper.stop();
        EXPECT_TRUE(wrapper.abandoned());
    }
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(fake.initializations.load(), 1);
    EXPECT_EQ(fake.terminations.load(), 0);
    EXPECT_EQ(fake.openWatches.load(), 1); // its client left open on the dead server
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("The sound server under PortAudio ended"), 1);
}

// The server ends before anyone listens (in the first moments of a start):
// the first handler set hears it at once, and only that one.
TEST_F(PortaudioWrapperTest, ALossThatCameBeforeTheHandlerIsHeardWhenItIsSet)
{
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    ASSERT_EQ(wrapper.getDeviceCount(), 2);
    fake.loseServer();
    EXPECT_FALSE(wrapper.usable());
    wrapper.onUnresponsive([&] { ++first; });
    wrapper.onUnresponsive([&] { ++second; });
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
    wrapper.stop();
    EXPECT_EQ(fake.terminations.load(), 0);
}

// The server PortAudio reached is gone by the time the watch connects after
// it: it ended while PortAudio initialised, the watch finds no server, or it
// finds another of the same name, without PortAudio's client. Or the server
// does not activate the watch's client (it ended meanwhile, or is too busy),
// or refuses it twice while it runs (no client place free).
// Or PortAudio aborts inside its initialisation (its JACK host asserts on a
// server that ended between two of its calls; only the service thread stops
// there). Either way PortAudio is never asked anything more nor terminated, a
// watch's client is not closed on the dead server (libjack crashes there),
// the owner hears of it once, the log and the cause say what happened (a
// server that did not take the watch is not said to have ended: it may run
// on), and a stop leaves at once.
TEST_F(PortaudioWrapperTest, AServerLostAroundTheInitialisationRetiresTheLibrary)
{
    constexpr const char* kEnded = "its sound server ended";
    constexpr const char* kRefused =
        "its sound server did not take the encoder's watch client: it ended, or was too busy to take it in time";
    enum class Loss {
        DuringInitialisation,
        BeforeTheWatchLooks,
        AnotherServerOfTheName,
        WatchNotActivated,
        AbortInside,
        RefusedWhileRunning
    };
    struct Case {
        Loss loss;
        const char* cause;
    };
    for (const Case c : {Case{Loss::DuringInitialisation, kRefused}, Case{Loss::BeforeTheWatchLooks, kRefused},
                         Case{Loss::AnotherServerOfTheName, kEnded}, Case{Loss::WatchNotActivated, kRefused},
                         Case{Loss::AbortInside, "PortAudio aborted inside a call"},
                         Case{Loss::RefusedWhileRunning, "its sound server runs but did not take the encoder's watch "
                                                         "client: all of its client places may be taken"}}) {
        const Loss loss = c.loss;
        SCOPED_TRACE(static_cast<int>(loss));
        FakePortaudio library;
        library.loseServerAtInitialize = loss == Loss::DuringInitialisation;
        library.watchMisses = loss == Loss::BeforeTheWatchLooks || loss == Loss::RefusedWhileRunning;
        library.watchRefusedWhileRunning = loss == Loss::RefusedWhileRunning;
        library.watchMissesLibrary = loss == Loss::AnotherServerOfTheName;
        library.watchStranded = loss == Loss::WatchNotActivated;
        library.abortAtInitialize = loss == Loss::AbortInside;
        std::atomic<int> told{0};
        PortaudioWrapper wrapper(library);
        wrapper.onUnresponsive([&] { ++told; });
        wrapper.start(&captured.config);
        ASSERT_TRUE(eventually([&] { return told.load() > 0; }));
        EXPECT_EQ(wrapper.getDeviceCount(), paDeviceUnavailable);
        wrapper.stop();
        EXPECT_EQ(told.load(), 1);
        EXPECT_EQ(library.terminations.load(), 0);
        // An abort inside the initialisation comes before any watch.
        EXPECT_EQ(library.openWatches.load(), loss == Loss::AbortInside ? 0 : 1);
        EXPECT_TRUE(wrapper.abandoned());
        EXPECT_EQ(wrapper.unusableCause(), c.cause);
    }
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("The sound library PortAudio aborted inside a call"), 1);
    EXPECT_EQ(captured.capture->count("The sound server under PortAudio ended"), 1);
    EXPECT_EQ(captured.capture->count("The sound server under PortAudio did not take this encoder's watch client"), 3);
    EXPECT_EQ(captured.capture->count("The sound server under PortAudio runs but did not take this encoder's watch "
                                      "client, twice: all of its client places may be taken"),
              1);
}

// A server that runs but did not take PortAudio's client (no client place
// free) has its cards missing from PortAudio's list: that is said, not
// only that the card is not present; the library stays usable.
TEST(PortaudioWrapperRefusalTest, AServerThatRunsButRefusedPortAudiosClientIsSaid)
{
    constexpr const char* kSaid = "The sound server runs but did not take PortAudio's client";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        CapturedConfig captured;
        FakePortaudio library;
        library.reachesServer = !refused;
        PortaudioWrapper wrapper(library);
        wrapper.start(&captured.config);
        EXPECT_EQ(wrapper.getDeviceCount(), 2);
        EXPECT_TRUE(wrapper.usable());
        wrapper.stop();
        captured.flushLog();
        EXPECT_EQ(captured.capture->count(kSaid), refused ? 1 : 0);
    }
}

// The server ends under a stream's open, before the watch heard of it, and
// PortAudio's JACK host aborts there: the requester gets the server's end,
// and a stop leaves the parked thread where it is.
TEST_F(PortaudioWrapperTest, AnAbortInsideARequestRetiresTheLibrary)
{
    std::atomic<int> told{0};
    fake.abortAtOpen = true;
    PortaudioWrapper wrapper(fake);
    wrapper.onUnresponsive([&] { ++told; });
    wrapper.start(&captured.config);
    PaStream* stream = nullptr;
    const PaStreamParameters input{0, 1, paFloat32, 0.02, nullptr};
    EXPECT_EQ(wrapper.openStream(&stream, &input, nullptr, 192000.0, 0, paNoFlag, nullptr, nullptr),
              paDeviceUnavailable);
    ASSERT_TRUE(eventually([&] { return told.load() > 0; }));
    EXPECT_EQ(wrapper.getDeviceCount(), paDeviceUnavailable);
    wrapper.stop();
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(fake.terminations.load(), 0);
    // The library aborted; nothing says the server ended.
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("The sound library PortAudio aborted inside a call"), 1);
    EXPECT_EQ(captured.capture->count("The sound server under PortAudio ended"), 0);
}

// A process about to end with PortAudio left behind: only after an abort
// inside a call, on a server that runs on, does the watch's client leave the
// server first (PortAudio's own client still answers its cycles then). A
// server that ended, before the abort or after it, is never called, a call
// left overdue may hold up its client, and an abort inside the
// initialisation comes before any watch;
// PortAudio itself is never terminated.
TEST_F(PortaudioWrapperTest, OnlyAfterAnAbortOnARunningServerTheWatchLeavesBeforeTheEnd)
{
    enum class GivenUp {
        AbortInAnOpen,
        AbortInTheInitialisation,
        ServerEnded,
        ServerEndedThenAbort,
        AbortThenServerEnded,
        Overdue
    };
    struct Case {
        GivenUp how;
        int watchesLeft;
    };
    for (const Case c : {Case{GivenUp::AbortInAnOpen, 0}, Case{GivenUp::AbortInTheInitialisation, 0},
                         Case{GivenUp::ServerEnded, 1}, Case{GivenUp::ServerEndedThenAbort, 1},
                         Case{GivenUp::AbortThenServerEnded, 1}, Case{GivenUp::Overdue, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.how));
        FakePortaudio library;
        library.abortAtOpen = c.how == GivenUp::AbortInAnOpen || c.how == GivenUp::ServerEndedThenAbort ||
                              c.how == GivenUp::AbortThenServerEnded;
        library.abortAtInitialize = c.how == GivenUp::AbortInTheInitialisation;
        library.hangOpens = c.how == GivenUp::Overdue;
        PortaudioWrapper wrapper(library, kHangLimits);
        std::atomic<int> told{0};
        wrapper.onUnresponsive([&] { ++told; });
        wrapper.start(&captured.config);
        if (c.how != GivenUp::AbortInTheInitialisation) {
            ASSERT_EQ(wrapper.getDeviceCount(), 2);
            if (c.how == GivenUp::ServerEnded) library.loseServer();
            library.loseServerAtOpen = c.how == GivenUp::ServerEndedThenAbort;
            PaStream* stream = nullptr;
            const PaStreamParameters input{0, 1, paFloat32, 0.02, nullptr};
            wrapper.openStream(&stream, &input, nullptr, 192000.0, 0, paNoFlag, nullptr, nullptr);
        }
        ASSERT_TRUE(eventually([&] { return told.load() > 0; }));
        // The server ends after the abort was told, and its watch hears it.
        if (c.how == GivenUp::AbortThenServerEnded) library.loseServer();
        // The owner hears of the server's end before the open goes on to abort.
        if (c.how == GivenUp::ServerEndedThenAbort) {
            ASSERT_TRUE(captured.capture->waitFor("aborted inside a call after its sound server ended"));
        }
        wrapper.stop();
        ASSERT_TRUE(wrapper.abandoned());
        wrapper.leaveServerAfterAbort();
        EXPECT_EQ(library.openWatches.load(), c.watchesLeft);
        EXPECT_EQ(library.terminations.load(), 0);
        // The call left overdue returns and its thread ends, before the wrapper goes.
        library.releaseHangs();
        if (c.how == GivenUp::Overdue) {
            ASSERT_TRUE(eventually([&] { return !wrapper.abandoned(); }));
        }
    }
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("aborted inside a call after its sound server ended"), 1);
}

constexpr const char* kBoundCard = "card (JACK Audio Connection Kit)";

// A started wrapper whose settings name kBoundCard, on a server that tells
// whether it is there, with a with-card limit that any hung call passes.
struct CardBoundWrapper {
    explicit CardBoundWrapper(TarvocomInstanceConfig& config)
    {
        library.serverTells = true;
        wrapper.onUnresponsive([this] { ++told; });
        wrapper.setConfiguredCard(kBoundCard);
        wrapper.start(&config);
    }

    FakePortaudio library{std::vector<std::string>{"system", "card"}};
    std::atomic<int> told{0};
    PortaudioWrapper wrapper{library, {.reply = std::chrono::milliseconds(100),
                                       .giveUp = std::chrono::seconds(180),
                                       .withCard = std::chrono::milliseconds(1)}};
};

// While the settings name a card, any call (whoever asks it) is given up once
// it has been out for the with-card limit while that card's ports are on the
// sound server, and only then: out past that limit while the card is away, it
// is waited for. A stream's open, stop and close; a device query; the
// question whether the server has the card, which hangs on the PortAudio
// thread. The limit is the one a restart cycle of the station is built on.
TEST_F(PortaudioWrapperTest, ACallIsGivenUpOnlyWhileTheConfiguredCardIsOnTheServer)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(PortaudioCallLimits{}.withCard, 20s);
    struct Case {
        const char* call;  // as the log names it
        const char* given; // what the log says is given up
        std::atomic<bool> FakePortaudio::*hang;
        PaError (*make)(PortaudioWrapper&);
    };
    static const PaStreamParameters input{0, 1, paFloat32, 0.02, nullptr};
    static int stream = 0;
    const Case cases[] = {
        {"the open of a stream", "open", &FakePortaudio::hangOpens,
         [](PortaudioWrapper& w) -> PaError {
             PaStream* opened = nullptr;
             return w.openStream(&opened, &input, nullptr, 192000.0, 0, paNoFlag, nullptr, nullptr);
         }},
        {"the stop of a stream", "stop", &FakePortaudio::hangStops,
         [](PortaudioWrapper& w) { return w.stopStream(&stream); }},
        {"the close of a stream", "close", &FakePortaudio::hangStops,
         [](PortaudioWrapper& w) { return w.closeStream(&stream); }},
        {"a call (request 2)", "call", &FakePortaudio::hangCounts,
         [](PortaudioWrapper& w) -> PaError { return w.getDeviceCount() == 2 ? paNoError : paTimedOut; }},
        {"a call (request 13)", "call", &FakePortaudio::hangServerQuestions,
         [](PortaudioWrapper& w) -> PaError { return w.serverHasInputDevice(kBoundCard) ? paNoError : paTimedOut; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        CapturedConfig log;
        CardBoundWrapper bound(log.config);
        FakePortaudio& library = bound.library;
        PortaudioWrapper& wrapper = bound.wrapper;
        std::atomic<int>& told = bound.told;
        library.setAway("card", true);
        ASSERT_EQ(wrapper.getDeviceCount(), 2); // initialised
        // Asked twice whether the card is there, each time past the limit.
        library.*c.hang = true;
        auto away = std::async(std::launch::async, c.make, std::ref(wrapper));
        ASSERT_TRUE(eventually([&] { return library.serverQuestions.load() >= 2; }));
        library.releaseHangs();
        EXPECT_EQ(away.get(), paNoError);
        EXPECT_EQ(told.load(), 0);

        library.*c.hang = true;
        auto there = std::async(std::launch::async, c.make, std::ref(wrapper));
        ASSERT_TRUE(eventually([&] { return library.hanging.load() == 1; }));
        library.setAway("card", false);
        EXPECT_EQ(there.get(), paTimedOut);
        EXPECT_EQ(told.load(), 1);
        EXPECT_EQ(wrapper.unusableCause(),
                  "a call into PortAudio did not return while the sound card's ports are on the sound server, which "
                  "runs: another of the server's clients may hang");
        library.releaseHangs();
        ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
        wrapper.stop();
        log.flushLog();
        EXPECT_EQ(log.capture->count(fmt::format("PortAudio did not return from {} within", c.call)), 1);
        EXPECT_EQ(log.capture->count(fmt::format("while the ports of sound card \"{}\" are on the sound server "
                                                      "(another of its clients may hang): the {} is given up",
                                                      kBoundCard, c.given)),
                  1);
    }
}

// The cause of a call given up with the card on the server says the server
// runs only when it ran cycles while the call was out: a server that ran
// none (SIGSTOPped, or hung itself) is said to be stopped or to hang.
TEST_F(PortaudioWrapperTest, ACallGivenUpWhileTheServerRanNoCycleSaysSoNotThatItRuns)
{
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still);
        CapturedConfig log;
        CardBoundWrapper bound(log.config);
        ASSERT_EQ(bound.wrapper.getDeviceCount(), 2); // initialised
        bound.library.serverStill = still;
        bound.library.hangCounts = true;
        EXPECT_EQ(bound.wrapper.getDeviceCount(), paTimedOut);
        const std::string cause = bound.wrapper.unusableCause();
        EXPECT_EQ(cause.find("which runs") != std::string::npos, !still) << cause;
        EXPECT_EQ(cause.find("which has run no cycle since: the server may be stopped or hang") != std::string::npos,
                  still)
            << cause;
        bound.library.releaseHangs();
        ASSERT_TRUE(eventually([&] { return !bound.wrapper.unresponsive(); }));
        bound.wrapper.stop();
        log.flushLog();
        EXPECT_EQ(log.capture->count("which has run no cycle since (it may be stopped or hang): the call is given up"),
                  still ? 1 : 0);
    }
}

// A re-initialisation ends the watch before PortAudio's client joins the
// server again, and no watch is connected until it has: the card's presence
// as the watch saw it at the ask stands for it. One that hangs while the card
// was there is given up at the with-card limit; one asked while the card was
// away is waited for.
TEST_F(PortaudioWrapperTest, AReinitialisationIsGivenUpOnlyWhenTheCardWasOnTheServerAtItsAsk)
{
    using namespace std::chrono_literals;
    CardBoundWrapper bound(captured.config);
    FakePortaudio& library = bound.library;
    PortaudioWrapper& wrapper = bound.wrapper;
    std::atomic<int>& told = bound.told;
    ASSERT_EQ(wrapper.getDeviceCount(), 2); // initialised

    library.setAway("card", true);
    library.hangInitializations = true;
    auto away = std::async(std::launch::async, [&] { wrapper.reinitialize(); });
    ASSERT_TRUE(eventually([&] { return library.hanging.load() == 1; }));
    // Hundreds of times the limit, and a look at least.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(told.load(), 0);
    library.releaseHangs();
    away.get();
    EXPECT_EQ(told.load(), 0);

    library.setAway("card", false);
    library.hangInitializations = true;
    auto there = std::async(std::launch::async, [&] { wrapper.reinitialize(); });
    ASSERT_TRUE(eventually([&] { return told.load() == 1; }));
    EXPECT_EQ(wrapper.unusableCause(),
              "a call into PortAudio did not return while the sound card's ports are on the sound server, which "
              "runs: another of the server's clients may hang");
    library.releaseHangs();
    there.get();
    ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
    wrapper.stop();
}

TEST(SortDeviceListTest, OrdersByLabelWithUnnamedHostApisLast)
{
    OptionEntry entries[] = {
        {3, "", "USB Audio (ALSA)", 0}, {1, "", "card ()", 0},
        {2, "", "HDMI (ALSA)", 0},      {4, "", "HDMI (ALSA)", 0},
        {6, "", "card (ALSA)", 0},      {5, "", "jack-play-1 (JACK Audio Connection Kit)", 0},
    };
    sortDeviceList(entries, 6);
    std::string order;
    for (const auto& e : entries) order += std::to_string(e.value);
    EXPECT_EQ(order, "243615"); // equal labels keep their order; "()" after a named host API
    sortDeviceList(entries, 1);
    EXPECT_EQ(entries[0].value, 2);
}

TEST(SortDeviceListTest, MarkedTextsMoveTheirEntries)
{
    OptionEntry entries[] = {
        {1, "", "Speakers (ALSA)", 0},         {2, "", "Microsoft LifeChat (ALSA)", 0},
        {3, "", "Line (MME)", 0},              {4, "", "Line (WASAPI, exclusive: yes)", 0},
        {5, "", "Line ()", 0},                 {6, "", "Line (ALSA)", 0},
        {7, "", "Stream (via VLC) (ALSA)", 0}, {8, "", "Line (DirectSound)", 0},
        {9, "", "Line (Kernel Streaming)", 0},
    };
    sortDeviceList(entries, 9);
    std::string order;
    for (const auto& e : entries) order += std::to_string(e.value);
    EXPECT_EQ(order, "249386517");
}

} // namespace
