#include "audio/block_processor.h"
#include "audio/device/portaudio_soundcard_stream.h"
#include "audio/device/portaudio_wrapper.h"
#include "audio/device/soundcard_audio_source.h"
#include "audio/sample_hook.h"
#include "eventually.h"
#include "fake_portaudio.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Short passes; a watchdog limit well above any stall of a loaded machine.
constexpr PortAudioSoundcardStream::Timing kShortWaits{0.05f, 2.0f};
// The default stands in for a missing card at once.
constexpr PortAudioSoundcardStream::Timing kNoGrace{0.05f, 60.0f, 15.0f, 0.0f};
// The settings' value for a device that was not listed when they were read.
constexpr int32_t PEnumCustomValue = -9999;

class SoundcardStreamTest : public ::testing::Test {
protected:
    void SetUp() override { wrapper.start(&captured.config); }

    std::unique_ptr<PortAudioSoundcardStream> makeStream(int device,
                                                         PortAudioSoundcardStream::Timing timing = kShortWaits,
                                                         const std::string& name = {},
                                                         PortAudioSoundcardStream::Format format = {})
    {
        return std::make_unique<PortAudioSoundcardStream>(&captured.config, wrapper, device, timing, name, format);
    }

    // The index of the first line after from that contains part, or -1.
    int lineAfter(int from, const std::string& part)
    {
        const auto lines = captured.capture->lines();
        for (int i = from + 1; i < static_cast<int>(lines.size()); ++i)
            if (lines[i].find(part) != std::string::npos) return i;
        return -1;
    }

    CapturedConfig captured;
    FakePortaudio fake;
    PortaudioWrapper wrapper{fake};
};

TEST_F(SoundcardStreamTest, ADeviceThatNeverOpensIsRetriedAfterReinitialising)
{
    fake.failingOpens = -1;
    auto stream = makeStream(0);
    stream->start();
    // The first attempt after reinitialising.
    ASSERT_TRUE(captured.capture->waitForCount("Failed to open soundcard - attempt #1", 2));
    stream->stop();
    captured.flushLog();
    int at = -1;
    for (const char* step : {"Failed to open soundcard stream: Fake failure", "Failed to open soundcard - attempt #1",
                             "attempt #2", "attempt #3", "attempt #4", "Failed to open soundcard after 4 attempts",
                             "Attempting to re-initialize soundcards", "Failed to open soundcard - attempt #1",
                             "Soundcard callback loop stopped"}) {
        at = lineAfter(at, step);
        ASSERT_GE(at, 0) << step;
    }
    EXPECT_EQ(captured.capture->count("Failed to open soundcard - attempt #5"), 0);
    EXPECT_GE(fake.initializations.load(), 2);
    EXPECT_GE(fake.terminations.load(), 1);
}

// Counts the stops a given-up stream asks of the controller.
class StopCounter final : public ControlThreadOwner {
public:
    void stop() override { ++stops; }
    std::atomic<int> stops{0};
};

TEST_F(SoundcardStreamTest, WithExitOnFailureADeviceThatNeverOpensIsGivenUp)
{
    StopCounter controller;
    captured.config.controller = &controller;
    fake.failingOpens = -1;
    auto stream = makeStream(0);
    stream->setExitOnFailure(true);
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Soundcard callback loop stopped"));
    captured.flushLog();
    int at = -1;
    for (const char* step : {"attempt #4", "Failed to open soundcard after 4 attempts",
                             "Exiting Tarvocom because soundcard failed to open...",
                             "Soundcard callback loop stopped"}) {
        at = lineAfter(at, step);
        ASSERT_GE(at, 0) << step;
    }
    // It gives up instead of re-initialising, and says only that.
    EXPECT_EQ(captured.capture->count("Attempting to re-initialize soundcards"), 0);
    EXPECT_EQ(controller.stops.load(), 1);
    EXPECT_FALSE(stream->running());
    EXPECT_TRUE(stream->started());
    EXPECT_EQ(fake.initializations.load(), 1); // PortAudio is not re-initialised
    // A device change starts the stream that gave up again.
    fake.failingOpens = 0;
    stream->changeDevice(1);
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    EXPECT_TRUE(stream->running());
    EXPECT_EQ(fake.lastOpenedDevice.load(), 1);
    stream->stop();
    captured.config.controller = nullptr;
}

TEST_F(SoundcardStreamTest, ADeviceThatOpensAtTheThirdAttemptDelivers)
{
    fake.failingOpens = 2;
    auto stream = makeStream(1);
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card in 3 attempts"));
    EXPECT_EQ(fake.lastOpenedDevice.load(), 1);
    EXPECT_EQ(captured.capture->count("Opening input device #1 (\"device 1\" @ JACK Audio Connection Kit)"), 3);
    // The stream delivers: its first callback may come after the open's line.
    EXPECT_TRUE(eventually([&] { return fake.callbacks.load() > 0; }));
    stream->stop();
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Soundcard callback stopped"), 1); // the stop ends the stream
    EXPECT_EQ(captured.capture->count("Closing soundcard stream..."), 1);
}

TEST_F(SoundcardStreamTest, TheWatchdogReopensAStreamWhoseBlocksStop)
{
    auto stream = makeStream(0);
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    fake.mute();
    ASSERT_TRUE(captured.capture->waitFor("Audio callback watchdog timeout. No data flow detected for"));
    ASSERT_TRUE(captured.capture->waitFor("Closing soundcard stream..."));
    // The close is logged before the reopen; the reopen is only certain once
    // the next pass reports it, however long a loaded machine takes to get there.
    ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 2));
    const int opens = fake.opens.load();
    stream->stop();
    EXPECT_GE(opens, 2);
    EXPECT_EQ(captured.capture->count("Failed to open soundcard"), 0);
}

TEST_F(SoundcardStreamTest, ADeviceChangeReopensAtOnce)
{
    auto stream = makeStream(0, {30.0f, 60.0f}); // only a nudge can end the wait
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #0"));
    stream->changeDevice(1);
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #1", 10s));
    EXPECT_TRUE(captured.capture->waitFor("Changing soundcard to index 1"));
    stream->stop();
    EXPECT_EQ(fake.lastOpenedDevice.load(), 1);
}

TEST_F(SoundcardStreamTest, StopEndsTheWaitAtOnce)
{
    fake.failingOpens = -1;
    auto stream = makeStream(0, {30.0f, 60.0f});
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Failed to open soundcard - attempt #1"));
    const auto start = std::chrono::steady_clock::now();
    stream->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(captured.capture->waitFor("Soundcard callback loop stopped"));
    EXPECT_FALSE(stream->running());
    EXPECT_FALSE(stream->started());
}

TEST_F(SoundcardStreamTest, AnUnknownDeviceIsReportedWithoutAnOpenRequest)
{
    auto stream = makeStream(9);
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Invalid device index for input: 9"));
    stream->stop();
    EXPECT_EQ(fake.opens.load(), 0);
    EXPECT_EQ(captured.capture->count("Invalid sound device requested - device not found"),
              captured.capture->count("Invalid device index for input: 9"));
}

TEST_F(SoundcardStreamTest, MinusOneOpensTheDefaultInputDevice)
{
    auto stream = makeStream(-1);
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    stream->stop();
    EXPECT_EQ(fake.lastOpenedDevice.load(), 0);
}

// PortAudio numbers its devices afresh at every initialisation: the name the
// settings hold decides, whatever index it had when the settings were applied.
TEST_F(SoundcardStreamTest, TheConfiguredNameIsOpenedWhereverItIsListed)
{
    auto stream = makeStream(0, kShortWaits, "device 1 (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    EXPECT_EQ(fake.lastOpenedDevice.load(), 1);
    stream->changeDevice(1, "device 0 (JACK Audio Connection Kit)");
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #0"));
    stream->stop();
    EXPECT_EQ(fake.lastOpenedDevice.load(), 0);
    EXPECT_EQ(captured.capture->count("is not present"), 0);
}

// The configured card changed to a name the sound server lacks, while the
// old one is open, or after the default device was used in between: the new
// card was never had (nor the old one, by the default's stream), so it is
// not said lost, and its grace is not started again; the default stands in.
TEST_F(SoundcardStreamTest, ACardChangedToOneTheServerLacksIsNotSaidLost)
{
    struct Case {
        const char* card;
        bool defaultBetween;
    };
    const Case cases[] = {
        {"absent card", false},
        {"device 1", true}, // the card the stream first had, away by now
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        CapturedConfig config;
        FakePortaudio library;
        library.serverTells = true;
        PortaudioWrapper portaudio(library);
        portaudio.start(&config.config);
        PortAudioSoundcardStream stream(&config.config, portaudio, 1, {0.05f, 60.0f, 15.0f, 0.5f},
                                        "device 1 (JACK Audio Connection Kit)");
        stream.start();
        ASSERT_TRUE(config.capture->waitFor("Successfully opened sound card"));
        // Past the start's grace.
        std::this_thread::sleep_for(600ms);
        if (c.defaultBetween) {
            stream.changeDevice(0, "");
            ASSERT_TRUE(config.capture->waitForCount("Successfully opened sound card", 2));
            library.setAway("device 1", true);
        }
        stream.changeDevice(PEnumCustomValue, std::string(c.card) + " (JACK Audio Connection Kit)");
        ASSERT_TRUE(config.capture->waitFor("stands in until it is"));
        stream.stop();
        portaudio.stop();
        config.flushLog();
        EXPECT_EQ(config.capture->count("was lost"), 0);
    }
}

// A card that is not there at the open: the default stands in and the log
// says so; the card, plugged in later, is found at the next look and opened.
TEST_F(SoundcardStreamTest, ALateCardReplacesTheDefaultThatStoodInForIt)
{
    auto stream = makeStream(PEnumCustomValue, {0.05f, 60.0f, 0.3f, 0.0f}, "late card (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor(
        "Sound card \"late card (JACK Audio Connection Kit)\" is not present; the default input device #0 stands "
        "in until it is"));
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #0"));
    fake.plugIn("late card");
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #2 (\"late card\" @ JACK Audio Connection Kit)"));
    ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 2));
    const int initializations = fake.initializations.load();
    stream->stop();
    EXPECT_EQ(fake.lastOpenedDevice.load(), 2);
    // Once the card is open, the device table is not read again.
    EXPECT_EQ(fake.initializations.load(), initializations);
    EXPECT_EQ(captured.capture->count("is not present"), 1);
}

// A stand-in on a device whose sound server cannot tell whether the card has
// come (ALSA) looks for the card by re-initialising PortAudio at intervals:
// once per look, not once more when it reopens after that look.
TEST_F(SoundcardStreamTest, EachLookForTheCardReinitialisesOnce)
{
    auto stream = makeStream(PEnumCustomValue, {0.05f, 60.0f, 0.05f, 0.0f}, "late card (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(captured.capture->waitForCount("Opening input device #0", 6));
    stream->stop();
    // The wrapper's start, the first look, then one per reopen.
    EXPECT_EQ(fake.initializations.load(), fake.opens.load() + 1);
}

// A card the sound server has is never said to be missing, even while
// PortAudio cannot list it (the server refused PortAudio's client): the
// default stands in, the words say why, and the card is taken once PortAudio
// lists it. A card the server lacks is said to be missing, as before.
TEST_F(SoundcardStreamTest, ACardOnTheServerThatPortAudioCannotListIsNotSaidMissing)
{
    constexpr const char* kMissing = "Sound card \"card (JACK Audio Connection Kit)\" is not present";
    constexpr const char* kUnreached = "Sound card \"card (JACK Audio Connection Kit)\" is on the sound server, but "
                                       "PortAudio cannot reach it; the default input device #0 stands in until it can";
    for (const bool onServer : {true, false}) {
        SCOPED_TRACE(onServer);
        CapturedConfig config;
        FakePortaudio library;
        library.serverTells = true;
        library.reachesServer = !onServer;
        library.setOnServerOnly("card", onServer);
        PortaudioWrapper portaudio(library);
        portaudio.start(&config.config);
        PortAudioSoundcardStream stream(&config.config, portaudio, PEnumCustomValue, {0.05f, 60.0f, 15.0f, 0.0f},
                                        "card (JACK Audio Connection Kit)");
        stream.start();
        ASSERT_TRUE(config.capture->waitFor(onServer ? kUnreached : kMissing));
        ASSERT_TRUE(config.capture->waitFor("Opening input device #0"));
        library.setOnServerOnly("card", false);
        library.plugIn("card");
        ASSERT_TRUE(config.capture->waitFor("Opening input device #2 (\"card\" @ JACK Audio Connection Kit)"));
        stream.stop();
        portaudio.stop();
        config.flushLog();
        EXPECT_EQ(config.capture->count(kMissing), onServer ? 0 : 1);
        EXPECT_EQ(config.capture->count("is on the sound server, but PortAudio cannot reach it"), onServer ? 1 : 0);
    }
}

// No default either: each look says the card is missing (limited), and the
// open attempts go on until it comes.
TEST_F(SoundcardStreamTest, WithoutAnyDeviceTheCardIsAwaited)
{
    fake.unplugAll();
    wrapper.reinitialize();
    auto stream = makeStream(-1, kNoGrace, "card (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Sound card \"card (JACK Audio Connection Kit)\" is not present, nor a "
                                          "default input device"));
    fake.plugIn("card");
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    stream->stop();
    EXPECT_EQ(fake.lastOpenedDevice.load(), 0);
}

// Each message about a missing card has a limiter of its own: a default
// that vanishes within the minute after it stood in is said at once, not
// held back (and later counted) under the stand-in's text.
TEST_F(SoundcardStreamTest, ADefaultThatVanishesWhileItStandsInIsSaidAtOnce)
{
    auto stream = makeStream(PEnumCustomValue, {0.05f, 60.0f, 0.1f, 0.0f}, "card (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("the default input device #0 stands in until it is"));
    fake.unplugAll();
    EXPECT_TRUE(captured.capture->waitFor("Sound card \"card (JACK Audio Connection Kit)\" is not present, nor a "
                                          "default input device"));
    stream->stop();
}

// A server that xruns all day: each status is logged once a minute, however
// many passes of the device thread see one, not once a pass.
TEST_F(SoundcardStreamTest, AnXrunAtEveryPassIsLoggedOnceAMinute)
{
    auto stream = makeStream(0);
    stream->start();
    for (int xrun = 0; xrun < 5; ++xrun) {
        fake.statusFlags = paInputOverflow;
        ASSERT_TRUE(eventually([&] { return fake.statusFlags.load() == 0; }));
        std::this_thread::sleep_for(150ms); // a few passes
    }
    stream->stop();
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Soundcard input overflow detected @ "), 1);
    EXPECT_EQ(captured.capture->count("were held back"), 0);
}

// A sound server that can tell whether the card is there is asked every
// pass while the default stands in; the running stream is left alone until
// the card has come, and then the card is taken at the next look.
TEST_F(SoundcardStreamTest, WhileTheDefaultStandsInTheServerIsAskedForTheCard)
{
    fake.serverTells = true;
    auto stream = makeStream(PEnumCustomValue, {0.05f, 60.0f, 0.0f, 0.0f}, "late card (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    ASSERT_EQ(captured.capture->count("stands in until it is"), 1);
    const int initializations = fake.initializations.load();
    const int questions = fake.serverQuestions.load();
    ASSERT_TRUE(eventually([&] { return fake.serverQuestions.load() > questions + 20; }));
    EXPECT_EQ(fake.initializations.load(), initializations);
    EXPECT_EQ(captured.capture->count("Closing soundcard stream..."), 0);
    fake.plugIn("late card");
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #2 (\"late card\" @ JACK Audio Connection Kit)"));
    stream->stop();
    EXPECT_EQ(fake.initializations.load(), initializations + 1);
}

// At the start the configured card is awaited with nothing open: no other
// device is opened before it, however many looks it takes.
TEST_F(SoundcardStreamTest, AtTheStartTheConfiguredCardIsAwaitedBeforeAnotherStandsIn)
{
    fake.serverTells = true;
    auto stream = makeStream(PEnumCustomValue, {0.05f, 60.0f, 15.0f, 600.0f}, "late card (JACK Audio Connection Kit)");
    stream->start();
    ASSERT_TRUE(eventually([&] { return fake.serverQuestions.load() > 20; }));
    EXPECT_EQ(fake.opens.load(), 0);
    fake.plugIn("late card");
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    stream->stop();
    captured.flushLog();
    EXPECT_EQ(fake.opens.load(), 1);
    EXPECT_EQ(fake.lastOpenedDevice.load(), 2);
    EXPECT_EQ(captured.capture->count("is not present"), 0);
    EXPECT_EQ(captured.capture->count("Failed to open soundcard"), 0);
}

// Which directions an open asks for, and the latency of each: the
// suggested one when above 0, else the device's default high latency of
// the stream's mode (the fake's input 0.02 s, output 0.04 s).
TEST_F(SoundcardStreamTest, EachModeOpensItsDirectionsWithItsLatency)
{
    struct Case {
        SoundcardMode mode;
        double suggested;
        double input;  // -1: no input direction
        double output; // -1: no output direction
    };
    const Case cases[] = {
        {SoundcardMode::Input, -1.0, 0.02, -1.0},   {SoundcardMode::Input, 0.0, 0.02, -1.0},
        {SoundcardMode::Input, 0.05, 0.05, -1.0},   {SoundcardMode::Output, -1.0, -1.0, 0.04},
        {SoundcardMode::Output, 0.05, -1.0, 0.05},  {SoundcardMode::Duplex, -1.0, 0.02, 0.02},
        {SoundcardMode::Duplex, 0.07, 0.07, 0.07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SCOPED_TRACE(c.suggested);
        const int opened = captured.capture->count("Successfully opened sound card");
        auto stream = makeStream(1, kShortWaits, {}, {c.mode, c.suggested});
        stream->start();
        ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", opened + 1));
        stream->stop();
        EXPECT_EQ(fake.lastOpenedDevice.load(), 1);
        EXPECT_EQ(fake.lastInputLatency.load(), c.input);
        EXPECT_EQ(fake.lastOutputLatency.load(), c.output);
    }
    captured.flushLog();
    const std::string device = " device #1 (\"device 1\" @ JACK Audio Connection Kit)";
    EXPECT_EQ(captured.capture->count("Opening input" + device), 5);
    EXPECT_EQ(captured.capture->count("Opening output" + device), 4);
    // Both directions of a duplex stream are named, input first.
    int duplex = -1;
    for (int output = 0; output < 3; ++output) duplex = lineAfter(duplex, "Opening output");
    ASSERT_GE(duplex, 0);
    EXPECT_NE(captured.capture->lines()[duplex - 1].find("Opening input" + device), std::string::npos);
}

// Nothing in this system plays: the output direction of an output or duplex
// stream plays silence, whatever PortAudio's buffer held before.
TEST_F(SoundcardStreamTest, TheOutputPlaysSilence)
{
    for (const SoundcardMode mode : {SoundcardMode::Output, SoundcardMode::Duplex}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto stream = makeStream(1, kShortWaits, {}, {mode});
        const int played = fake.playedBlocks.load();
        stream->start();
        ASSERT_TRUE(eventually([&] { return fake.playedBlocks.load() > played + 2; }));
        stream->stop();
        EXPECT_EQ(fake.playedPeak.load(), 0.0f);
    }
}

// Counts the starts the stream reports to what is built on it.
class StartCountingStream final : public PortAudioSoundcardStream {
public:
    using PortAudioSoundcardStream::PortAudioSoundcardStream;
    std::atomic<int> starts{0};

protected:
    void onStreamStarted() override { ++starts; }
};

// Every stream that starts is reported once, a reopen too, and an open that
// fails is not.
TEST_F(SoundcardStreamTest, EachStartedStreamIsReported)
{
    fake.failingOpens = 1;
    StartCountingStream stream(&captured.config, wrapper, 0, kShortWaits);
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card in 2 attempts"));
    EXPECT_EQ(stream.starts.load(), 1);
    stream.changeDevice(1);
    ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 2));
    stream.stop();
    EXPECT_EQ(stream.starts.load(), 2);
}

TEST_F(SoundcardStreamTest, AnUnknownOutputDeviceIsReportedAsOutput)
{
    auto stream = makeStream(9, kShortWaits, {}, {SoundcardMode::Output});
    stream->start();
    ASSERT_TRUE(captured.capture->waitFor("Invalid device index for output: 9"));
    stream->stop();
    EXPECT_EQ(fake.opens.load(), 0);
}

// A stream whose stop and close never return (the JACK server died under
// it) still lets the stream's owner stop it: each call is given up after the
// wrapper's give-up limit.
TEST(SoundcardStreamStuckTest, AStopThatNeverReturnsIsGivenUp)
{
    CapturedConfig captured;
    FakePortaudio fake;
    {
        PortaudioWrapper wrapper(fake, kHangLimits);
        wrapper.start(&captured.config);
        PortAudioSoundcardStream stream(&captured.config, wrapper, 0, kShortWaits);
        stream.start();
        ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
        fake.hangStops = true;
        stream.stop();
        EXPECT_FALSE(stream.running());
        EXPECT_TRUE(wrapper.unresponsive());
        // The stream outlives the calls that still use it.
        fake.releaseHangs();
        ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
    }
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("PortAudio did not return from a call"), 1);
    EXPECT_EQ(captured.capture->count("Soundcard callback loop stopped"), 1);
}

// Every call on a stream that a hung client of the card's sound server can
// hold up is given up while the card's ports are on the server, whichever
// device the stream is of: the card's own open; the open of the default
// standing in for it, out when the card comes back; the close before a
// reopen on the watchdog; the stop at the end.
TEST(SoundcardStreamBoundTest, EachCallOnAStreamIsBoundedWhileTheCardIsOnTheServer)
{
    struct Case {
        const char* call;
        bool cardAway;
        const char* opened;
    };
    const Case cases[] = {
        {"open", false, "Opening input device #1 (\"card\""},
        {"open", true, "Opening input device #0 (\"system\""},
        {"close", false, "Opening input device #1 (\"card\""},
        {"stop", false, "Opening input device #1 (\"card\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.opened);
        CapturedConfig captured;
        FakePortaudio fake({"system", "card"});
        fake.serverTells = true;
        fake.setAway("card", c.cardAway);
        fake.hangOpens = std::string(c.call) == "open";
        PortaudioWrapper wrapper(fake, {.reply = 100ms, .giveUp = 180s, .withCard = 1ms});
        wrapper.start(&captured.config);
        PortAudioSoundcardStream stream(&captured.config, wrapper, PEnumCustomValue, {0.05f, 0.5f, 15.0f, 0.0f},
                                        "card (JACK Audio Connection Kit)");
        stream.start();
        if (c.cardAway) {
            ASSERT_TRUE(eventually([&] { return fake.hanging.load() == 1; }));
            fake.setAway("card", false);
        }
        if (!fake.hangOpens.load()) {
            ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
            fake.hangStops = true;
            if (std::string(c.call) == "close") fake.mute(); // the watchdog reopens
            else stream.stop();
        }
        const std::string givenUp = fmt::format("(another of its clients may hang): the {} is given up", c.call);
        EXPECT_TRUE(captured.capture->waitFor(givenUp, 60s));
        fake.releaseHangs();
        ASSERT_TRUE(eventually([&] { return !wrapper.unresponsive(); }));
        stream.stop();
        wrapper.stop();
        captured.flushLog();
        EXPECT_EQ(captured.capture->count(givenUp), 1);
        EXPECT_GE(captured.capture->count(c.opened), 1);
    }
}

// The card's server ends while the watch's client connects to it, after
// PortAudio initialised without reaching it: the server took the client but
// not its activation, and its end is never told. Re-initialising PortAudio
// later would close the watch's client on the dead server (a crash inside
// libjack once a server of the same name is back). The server counts as
// ended at once instead: the owner hears of it, PortAudio is not
// terminated, and the watch is never closed.
TEST(SoundcardStreamStrandedTest, AServerThatRefusedTheWatchCountsAsEnded)
{
    CapturedConfig captured;
    FakePortaudio fake;
    fake.watchStranded = true;
    fake.reachesServer = false;
    fake.failingOpens = -1;
    std::atomic<int> told{0};
    {
        PortaudioWrapper wrapper(fake);
        wrapper.onUnresponsive([&] { ++told; });
        wrapper.start(&captured.config);
        PortAudioSoundcardStream stream(&captured.config, wrapper, 0, kShortWaits);
        stream.start();
        ASSERT_TRUE(eventually([&] { return told.load() > 0 || fake.initializations.load() > 1; }));
        stream.stop();
        wrapper.stop();
        EXPECT_TRUE(wrapper.abandoned());
    }
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(fake.initializations.load(), 1);
    EXPECT_EQ(fake.terminations.load(), 0);
    EXPECT_EQ(fake.openWatches.load(), 1);
}

// Holds the block that reaches it once armed until the stop of its stream
// has returned, or for a second at most: a stop that waits for the block in
// progress cannot return while it is held.
class BlockHold {
public:
    void arm() { armed_ = true; }
    // On the callback thread.
    void holdIfArmed()
    {
        if (!armed_.exchange(false)) return;
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        stopReturnedWhileHeld_ = changed_.wait_for(lock, 1s, [&] { return stopReturned_; });
        released_ = true;
        changed_.notify_all();
    }
    // Only a hang guard bounds the wait.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return held_; });
    }
    // Called once the stop returned: whether it did while the block was held.
    bool stopReturnedWhileHeld()
    {
        std::unique_lock lock(mutex_);
        stopReturned_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 30s, [&] { return released_; });
        return stopReturnedWhileHeld_;
    }

private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool stopReturned_ = false;
    bool released_ = false;
    bool stopReturnedWhileHeld_ = false;
};

// A stream that counts the blocks that reach it, in a counter that outlives
// it, and lets a hold that outlives it too hold one.
class CountingStream : public PortAudioSoundcardStream {
public:
    CountingStream(CapturedConfig& captured, PortaudioWrapper& wrapper, std::atomic<int>& blocks, BlockHold& hold)
        : PortAudioSoundcardStream(&captured.config, wrapper, 0, kShortWaits, "device 0 (JACK Audio Connection Kit)"),
          blocks_(blocks),
          hold_(hold)
    {
    }

protected:
    int audioCallback(const float*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags) override
    {
        ++blocks_;
        hold_.holdIfArmed();
        return paContinue;
    }

private:
    std::atomic<int>& blocks_;
    BlockHold& hold_;
};

// PortAudio aborts inside a call while the card's stream runs, and the
// server runs on: the library is left as it is, so the stream can be neither
// stopped nor closed, and the server goes on calling it. Once its owner has
// stopped it, those calls reach neither the stream nor anything it feeds,
// which may be gone, and answer paAbort. A block in progress when the close
// fails is waited for: the stop returns only after it left the stream.
TEST(SoundcardStreamAbortTest, AStreamLeftInTheLibraryIsNeverReachedAfterItsStop)
{
    CapturedConfig captured;
    FakePortaudio fake;
    fake.abortAtFeedQuestion = true;
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    std::atomic<int> blocks{0};
    BlockHold hold;
    auto stream = std::make_unique<CountingStream>(captured, wrapper, blocks, hold);
    stream->start();
    ASSERT_TRUE(eventually([&] { return !wrapper.usable(); }));
    const auto callsGoOn = [&fake] {
        const int called = fake.callbacks.load();
        return eventually([&] { return fake.callbacks.load() > called + 2; });
    };
    hold.arm();
    ASSERT_TRUE(hold.waitUntilHeld());
    stream->stop();
    EXPECT_FALSE(hold.stopReturnedWhileHeld());
    const int reached = blocks.load();
    ASSERT_TRUE(callsGoOn());
    EXPECT_EQ(blocks.load(), reached);
    EXPECT_EQ(fake.lastCallbackResult.load(), paAbort);
    stream.reset();
    ASSERT_TRUE(callsGoOn());
    wrapper.stop();
}

// A device list that changes the setting while the device thread reads it
// to choose the device to open, as a web request may at any time.
class ListChangingTheSetting : public FakePortaudio {
public:
    PaDeviceIndex deviceCount() override
    {
        if (PortAudioSoundcardStream* stream = changeWhileListing.exchange(nullptr))
            stream->changeDevice(1, "device 1 (JACK Audio Connection Kit)");
        return FakePortaudio::deviceCount();
    }
    std::atomic<PortAudioSoundcardStream*> changeWhileListing{nullptr};
};

// The device chosen from the old setting opens, and the change is not lost:
// the next pass opens the new device at once.
TEST(SoundcardStreamChangeTest, AChangeWhileTheDeviceIsChosenIsNotLost)
{
    CapturedConfig captured;
    ListChangingTheSetting fake;
    PortaudioWrapper wrapper(fake);
    wrapper.start(&captured.config);
    // Only a nudge ends the wait between passes.
    PortAudioSoundcardStream stream(&captured.config, wrapper, 0, {30.0f, 60.0f},
                                    "device 0 (JACK Audio Connection Kit)");
    fake.changeWhileListing = &stream;
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #0"));
    ASSERT_TRUE(captured.capture->waitFor("Opening input device #1", 10s));
    stream.stop();
    EXPECT_EQ(fake.lastOpenedDevice.load(), 1);
}

class NoBlocks : public BlockProcessor {
public:
    void processBlock(const SourceFrame*, uint32_t) override {}
    void onInputReset() override {}
};

class LastSample : public SampleHook {
public:
    void onSamples(const float* samples, uint32_t count) override
    {
        if (count > 0) last.store(samples[count - 1]);
    }
    std::atomic<float> last{0.0f};
};

TEST_F(SoundcardStreamTest, TheSourceReportsEachInputStatusOnceAndFeedsGainedSamples)
{
    auto gained = std::make_shared<LastSample>();
    captured.config.waveSampleHook = gained;
    captured.config.stream.inputGain = 2.0f;
    NoBlocks processor;
    auto source = std::make_unique<SoundcardAudioSource>(&captured.config, &processor, 0, wrapper);
    EXPECT_TRUE(source->soundcardSource.load());
    // One xrun that PortAudio reports on both calls of a host buffer, with
    // the output flags its JACK host adds to an input stream.
    fake.statusRepeats = 2;
    fake.statusFlags = paInputUnderflow | paInputOverflow | paOutputUnderflow | paOutputOverflow;
    source->start();
    ASSERT_TRUE(captured.capture->waitFor("Soundcard input underflow detected @ "));
    ASSERT_TRUE(eventually([&] { return fake.statusFlags.load() == 0; }));
    const int callbacks = fake.callbacks.load();
    ASSERT_TRUE(eventually([&] { return fake.callbacks.load() > callbacks + 1; }));
    source.reset(); // stops the stream first
    EXPECT_EQ(gained->last.load(), 0.5f); // the fake's 0.25 after the gain
    captured.flushLog();
    EXPECT_LT(lineAfter(-1, "Soundcard input overflow detected"), lineAfter(-1, "Soundcard input underflow detected"));
    EXPECT_EQ(captured.capture->count("Soundcard input overflow detected"), 1);
    EXPECT_EQ(captured.capture->count("Soundcard input underflow detected"), 1);
    EXPECT_EQ(captured.capture->count("were held back"), 0);
    EXPECT_EQ(captured.capture->count("Soundcard output"), 0);
}

} // namespace
