#include "audio/device/portaudio_soundcard_stream.h"
#include "audio/device/portaudio_wrapper.h"
#include "eventually.h"
#include "fake_portaudio.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What a broadcast engineer sees of the sound-card stream: the level of every
// log line and which texts reach the browser's error list.

namespace {

using TarvoLogger::LogLevel;

class LevelLog : public TarvoLogger::LogSink {
public:
    bool wantsText() const override { return false; }
    void writeRecord(const TarvoLogger::LogRecord& record) override
    {
        std::lock_guard lock(mutex_);
        records_.emplace_back(record.level, record.text);
    }
    // The level of the first line that contains part.
    std::optional<LogLevel> levelOf(const std::string& part)
    {
        std::lock_guard lock(mutex_);
        for (const auto& [level, text] : records_)
            if (text.find(part) != std::string::npos) return level;
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<LogLevel, std::string>> records_;
};

class ErrorList : public GuiMessageTarget {
public:
    void addMessage(const char* text, GuiMessageKey) override
    {
        std::lock_guard lock(mutex_);
        texts_.emplace_back(text);
    }
    void replaceKeyed(GuiMessageKey key, const char* text, GuiMessageKey) override { addMessage(text, key); }
    bool holds(const std::string& part)
    {
        std::lock_guard lock(mutex_);
        for (const auto& text : texts_)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

struct Report {
    const char* text;
    LogLevel level;
    bool posted;
};

class SoundcardReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        captured.config.getLogger().addSink(levels);
        captured.config.guiMessages.switchToForwarding(&errorList);
        wrapper.start(&captured.config);
    }

    // Runs a stream on device until a line containing text has been logged.
    void runUntil(const char* text, int device, float watchdogSeconds = 60.0f)
    {
        PortAudioSoundcardStream stream(&captured.config, wrapper, device,
                                        PortAudioSoundcardStream::Timing{0.05f, watchdogSeconds});
        stream.start();
        EXPECT_TRUE(captured.capture->waitFor(text)) << text;
        stream.stop();
    }

    void expectReports(std::initializer_list<Report> reports)
    {
        captured.flushLog();
        for (const Report& report : reports) {
            EXPECT_EQ(levels->levelOf(report.text), report.level) << report.text;
            EXPECT_EQ(errorList.holds(report.text), report.posted) << report.text;
        }
    }

    ErrorList errorList; // outlives the configuration that forwards to it
    CapturedConfig captured;
    std::shared_ptr<LevelLog> levels = std::make_shared<LevelLog>();
    FakePortaudio fake;
    PortaudioWrapper wrapper{fake};
};

TEST_F(SoundcardReportsTest, ADeviceThatNeverOpens)
{
    fake.failingOpens = -1;
    runUntil("Attempting to re-initialize soundcards", 0);
    expectReports({
        {"Opening input device #0 (\"device 0\" @ JACK Audio Connection Kit)", LogLevel::Info, false},
        {"Failed to open soundcard stream: Fake failure", LogLevel::Critical, true},
        {"Failed to open soundcard - attempt #1", LogLevel::Warning, false},
        {"Failed to open soundcard after 4 attempts", LogLevel::Critical, true},
        {"Attempting to re-initialize soundcards", LogLevel::Info, true},
        {"Soundcard callback loop stopped", LogLevel::Info, false},
    });
}

// Without a stream there is nothing for the watchdog to watch: a missing
// card is reported by the open attempts alone, not by a critical line a pass.
TEST_F(SoundcardReportsTest, AnUnknownDeviceIsNotAlsoAWatchdogTimeout)
{
    runUntil("Failed to open soundcard after 4 attempts", 9, 0.2f);
    expectReports({
        {"Invalid sound device requested - device not found", LogLevel::Error, true},
        {"Invalid device index for input: 9", LogLevel::Critical, false},
    });
    EXPECT_EQ(captured.capture->count("watchdog"), 0);
}

// An open stream whose blocks stop is reported once, however long it stays
// quiet: the reopen closes it.
TEST_F(SoundcardReportsTest, AStreamThatStopsDelivering)
{
    fake.failingOpens = 0;
    PortAudioSoundcardStream stream(&captured.config, wrapper, 0, PortAudioSoundcardStream::Timing{0.05f, 0.2f});
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    fake.failingOpens = -1; // the card is gone: the reopen fails from now on
    fake.mute();
    ASSERT_TRUE(captured.capture->waitFor("Failed to open soundcard after 4 attempts"));
    stream.stop();
    expectReports({
        {"Audio callback watchdog timeout. No data flow detected for", LogLevel::Critical, true},
    });
    EXPECT_EQ(captured.capture->count("Audio callback watchdog timeout"), 1);
}

// A card whose streams get nothing (no block for the watchdog's time, and
// reopens that get nothing either) or a trickle (a block now and then: the
// watchdog never fires) starves. On a sound server that is another client
// holding up a synchronous server's cycles, and only ending it or a restart
// of the server helps; a machine short of processor time slows any card.
// Said once an episode, in the log and the error list, whatever the reopens;
// windows with most of the rate for the recovery time end the episode, and
// the next starvation starts another.
TEST_F(SoundcardReportsTest, ACardThatDeliversLessThanHalfItsRateIsSaidOnceAnEpisode)
{
    struct Case {
        bool jack;
        bool nothing; // else a trickle
        const char* starved;
        const char* again;
    };
    constexpr const char* kOnServer =
        "Sound card \"device 0 (JACK Audio Connection Kit)\" delivers less than half of its audio through the sound "
        "server: the machine may be short of processor time, or another of the server's clients may hang (such as a "
        "stopped process), which ending that client or restarting the sound server mends";
    constexpr const char* kServerAgain = "The sound server delivers audio again";
    const Case cases[] = {
        {true, true, kOnServer, kServerAgain},
        {true, false, kOnServer, kServerAgain},
        {false, false,
         "Sound card \"device 0 (ALSA)\" delivers less than half of its audio: the machine may be short of processor "
         "time, or the card, its connection or its driver may fail",
         "The sound card delivers audio again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.starved);
        captured.flushLog();
        captured.capture->clear();
        FakePortaudio library;
        if (!c.jack) library.useHostApi(paALSA, "ALSA");
        PortaudioWrapper cardWrapper(library);
        cardWrapper.start(&captured.config);
        // Whole blocks of 8192 frames: a loaded machine keeps a healthy
        // stream far above half the rate.
        library.blockFrames = 8192;
        const auto starve = [&] {
            if (c.nothing) {
                library.silentServer = true;
                library.mute();
            } else {
                library.blockPauseMs = 500;
            }
        };
        const auto heal = [&] {
            library.silentServer = false;
            library.blockPauseMs = 5;
        };
        starve();
        PortAudioSoundcardStream stream(&captured.config, cardWrapper, 0,
                                        PortAudioSoundcardStream::Timing{0.05f, c.nothing ? 1.0f : 60.0f, 15.0f,
                                                                         6.0f, 1.0f, 1.0f});
        stream.start();
        // Only hang guards bound the waits.
        ASSERT_TRUE(captured.capture->waitFor(c.starved, std::chrono::seconds(60)));
        if (c.nothing) { // reopened on the watchdog, again and again, for one episode
            ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 3, std::chrono::seconds(60)));
        }
        EXPECT_EQ(captured.capture->count(c.starved), 1);
        heal();
        ASSERT_TRUE(captured.capture->waitFor(c.again, std::chrono::seconds(60)));
        starve();
        ASSERT_TRUE(captured.capture->waitForCount(c.starved, 2, std::chrono::seconds(60)));
        stream.stop();
        expectReports({
            {c.starved, LogLevel::Critical, true},
            {c.again, LogLevel::Info, false},
        });
        EXPECT_EQ(captured.capture->count(c.again), 1);
        EXPECT_EQ(captured.capture->count(c.starved), 2);
        EXPECT_EQ(captured.capture->count("restarting the sound server"), c.jack ? 2 : 0);
        cardWrapper.stop();
    }
}

// Only a card with a stream open is judged by its delivery: one that fails
// every open, or one awaited with no device to stand in, is said by those
// reports alone, however many delivery windows pass without a stream.
TEST_F(SoundcardReportsTest, WithoutAnOpenStreamNoDeliveryIsJudged)
{
    struct Case {
        const char* what;
        int device;
        const char* name;
    };
    const Case cases[] = {
        {"every open fails", 0, ""},
        {"the card is awaited", -1, "card (JACK Audio Connection Kit)"},
    };
    fake.failingOpens = -1;
    fake.unplugAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        captured.flushLog();
        captured.capture->clear();
        if (c.device >= 0) fake.plugIn("device 0");
        wrapper.reinitialize();
        // Windows of 0.1 s; the card is awaited for no time before the
        // open of whatever stands in is tried (nothing does).
        PortAudioSoundcardStream stream(&captured.config, wrapper, c.device,
                                        PortAudioSoundcardStream::Timing{0.05f, 0.2f, 15.0f, 0.0f, 0.1f, 1.0f},
                                        c.name);
        const int initializations = fake.initializations.load();
        stream.start();
        // Each re-initialisation comes passes of at least 0.05 s apart: many windows.
        ASSERT_TRUE(eventually([&] { return fake.initializations.load() >= initializations + 6; }));
        stream.stop();
        captured.flushLog();
        EXPECT_EQ(captured.capture->count("delivers less than half"), 0);
        fake.unplugAll();
    }
}

// The card's client restarts between two passes: its ports leave and come
// back, so one pass closes the stream and opens the card again, an open a
// busy sound server keeps waiting. The old stream got nothing since its
// client left; the new one delivers. Its window starts with it: the seconds
// the card was away, and those of the reopen, are not counted against it.
TEST_F(SoundcardReportsTest, AStreamReopenedWithinOnePassStartsItsWindowAfresh)
{
    using namespace std::chrono_literals;
    fake.serverTells = true;
    fake.silentServer = true; // the card's client is gone: its stream gets nothing
    PortAudioSoundcardStream stream(&captured.config, wrapper, 1,
                                    PortAudioSoundcardStream::Timing{0.05f, 60.0f, 15.0f, 600.0f, 2.0f, 1.0f},
                                    "device 1 (JACK Audio Connection Kit)");
    stream.start();
    ASSERT_TRUE(eventually([&] { return fake.opens.load() == 1; }));
    fake.hangOpens = true;
    fake.setCardFeeds(false);
    ASSERT_TRUE(eventually([&] { return fake.hanging.load() == 1; }));
    fake.silentServer = false;
    // Longer than a window: without a window of its own the new stream's
    // first look would judge these seconds.
    std::this_thread::sleep_for(2500ms);
    fake.releaseHangs();
    // The first look at the new stream comes before this line.
    ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 2));
    stream.stop();
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("delivers less than half"), 0);
}

TEST_F(SoundcardReportsTest, AStreamThatOpensAndFailsToClose)
{
    fake.closeResult = paInternalError;
    runUntil("Successfully opened sound card", 0);
    expectReports({
        {"Successfully opened sound card", LogLevel::Info, false},
        {"Soundcard callback stopped", LogLevel::Warning, false},
        {"Closing soundcard stream...", LogLevel::Info, false},
        // The words of the message are the same for every direction.
        {"Failed to close soundcard output stream: Fake failure", LogLevel::Error, false},
    });
}

TEST_F(SoundcardReportsTest, AStreamWithoutAFinishedCallbackOpensAgainOnRestart)
{
    fake.finishedCallbackResult = paInternalError;
    PortAudioSoundcardStream stream(&captured.config, wrapper, 0, PortAudioSoundcardStream::Timing{0.05f, 60.0f});
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    stream.start(); // nothing told the device thread that the old stream ended
    EXPECT_TRUE(captured.capture->waitForCount("Opening input device #0", 2, std::chrono::seconds(10)));
    stream.stop();
    expectReports({
        {"Failed to correctly setup soundcard connection, soundcard handling may not work as expected",
         LogLevel::Warning, true},
        {"Failed to register stream finished callback: Fake failure", LogLevel::Warning, false},
    });
}

// The card is a client of the sound server: its ports leave the server (its
// client killed) while the server stays up. The card is lost, said in the
// log and the error list; the stream is closed and the card awaited, never
// opened from the device table that still lists it, and taken again once the
// server has it. A broken connection alone (the ports still there) reopens
// the card at once; a change that leaves it feeding the stream changes nothing.
TEST_F(SoundcardReportsTest, ACardThatNoLongerFeedsTheStreamIsLostAndTakenAgain)
{
    constexpr const char* kLost = "Sound card \"device 1 (JACK Audio Connection Kit)\" was lost";
    fake.serverTells = true;
    fake.cardFeeds = 1; // a server that cannot tell is asked again at every pass
    PortAudioSoundcardStream stream(&captured.config, wrapper, 1, PortAudioSoundcardStream::Timing{0.05f, 60.0f, 15.0f, 600.0f},
                                    "device 1 (JACK Audio Connection Kit)");
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    // Asked once after the open and once after the change.
    ASSERT_TRUE(eventually([&] { return fake.feedQuestions.load() == 1; }));
    fake.setCardFeeds(true);
    ASSERT_TRUE(eventually([&] { return fake.feedQuestions.load() == 2; }));

    fake.setAway("device 1", true);
    fake.setCardFeeds(false);
    ASSERT_TRUE(captured.capture->waitFor(kLost));
    ASSERT_TRUE(captured.capture->waitFor("Closing soundcard stream..."));
    const int opens = fake.opens.load();
    const int questions = fake.serverQuestions.load();
    ASSERT_TRUE(eventually([&] { return fake.serverQuestions.load() > questions + 10; }));
    EXPECT_EQ(fake.opens.load(), opens);
    fake.setAway("device 1", false);
    ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 2));
    EXPECT_EQ(fake.lastOpenedDevice.load(), 1);

    fake.setCardFeeds(false);
    ASSERT_TRUE(captured.capture->waitForCount("Successfully opened sound card", 3));
    stream.stop();
    captured.flushLog();
    EXPECT_EQ(captured.capture->count(kLost), 2);
    EXPECT_EQ(captured.capture->count("is not present"), 0);
    expectReports({{kLost, LogLevel::Critical, true}});
}

// A change of the server's graph that the server could not answer about (its
// answer late on a busy machine) is asked about again at the next pass, never
// taken for the card still feeding the stream: once the server can tell that
// the card left, it is lost.
TEST_F(SoundcardReportsTest, AChangeTheServerCouldNotTellAboutIsAskedAgain)
{
    fake.serverTells = true;
    fake.cardFeeds = 1;
    PortAudioSoundcardStream stream(&captured.config, wrapper, 1, PortAudioSoundcardStream::Timing{0.05f, 60.0f, 15.0f, 600.0f},
                                    "device 1 (JACK Audio Connection Kit)");
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    ASSERT_TRUE(eventually([&] { return fake.feedQuestions.load() == 1; }));
    fake.setAway("device 1", true);
    fake.setCardFeeds(std::nullopt);
    ASSERT_TRUE(eventually([&] { return fake.feedQuestions.load() > 3; }));
    fake.cardFeeds = 0; // the server can tell again; no further change is told
    EXPECT_TRUE(captured.capture->waitFor("Sound card \"device 1 (JACK Audio Connection Kit)\" was lost"));
    stream.stop();
}

// A card whose client was killed may stop delivering before the server takes
// its ports away: the watchdog's reopen, not a change of the graph, finds it
// gone. It is lost all the same, and the default stands in only after the
// grace counted from then, not from the start.
TEST_F(SoundcardReportsTest, ACardFoundGoneAtTheWatchdogsReopenIsLostAndAwaitedForItsGrace)
{
    constexpr const char* kLost = "Sound card \"device 1 (JACK Audio Connection Kit)\" was lost";
    constexpr float kGraceSeconds = 2.0f;
    fake.serverTells = true;
    PortAudioSoundcardStream stream(&captured.config, wrapper, 1,
                                    PortAudioSoundcardStream::Timing{0.05f, 0.5f, 15.0f, kGraceSeconds},
                                    "device 1 (JACK Audio Connection Kit)");
    const auto started = std::chrono::steady_clock::now();
    stream.start();
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card"));
    std::this_thread::sleep_until(started + std::chrono::duration<float>(kGraceSeconds));

    const auto killed = std::chrono::steady_clock::now();
    fake.setAway("device 1", true);
    fake.mute();
    ASSERT_TRUE(captured.capture->waitFor("stands in until it is"));
    EXPECT_GE(std::chrono::steady_clock::now() - killed, std::chrono::duration<float>(kGraceSeconds));
    fake.setAway("device 1", false);
    ASSERT_TRUE(captured.capture->waitForCount("Opening input device #1 (\"device 1\"", 2));
    stream.stop();
    captured.flushLog();
    EXPECT_EQ(captured.capture->count(kLost), 1);
    expectReports({{kLost, LogLevel::Critical, true}});
}

// A card whose client was killed stops delivering before its server tells
// of the change: nothing at all (the watchdog's time passes) or a window
// short of half the rate. Whichever comes first, whether the card's ports
// left the server or only their connection to the stream broke, and also
// when the server still lists the card for seconds after the window (a busy
// server notices a killed client late), the card is said lost, and never
// first said to starve.
TEST_F(SoundcardReportsTest, ACardWhoseClientEndedIsSaidLostNeverFirstStarved)
{
    constexpr const char* kLost = "Sound card \"device 1 (JACK Audio Connection Kit)\" was lost";
    constexpr const char* kStarved = "delivers less than half of its audio";
    struct Case {
        bool nothing; // else a trickle
        bool portsLeft; // else only the connection broke
        bool heardLate; // the server still has the card 2 s after the 1 s window
    };
    const Case cases[] = {
        {true, true, false}, {true, false, false}, {false, true, false}, {false, false, false},
        {false, true, true}, {false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nothing " << c.nothing << ", ports left " << c.portsLeft << ", heard late "
                                        << c.heardLate);
        CapturedConfig config;
        FakePortaudio library;
        library.serverTells = true;
        library.blockFrames = 8192;
        PortaudioWrapper cardWrapper(library);
        cardWrapper.start(&config.config);
        PortAudioSoundcardStream stream(&config.config, cardWrapper, 1,
                                        PortAudioSoundcardStream::Timing{0.05f, c.nothing ? 0.5f : 60.0f, 15.0f,
                                                                         600.0f, 1.0f, 1.0f},
                                        "device 1 (JACK Audio Connection Kit)");
        stream.start();
        ASSERT_TRUE(config.capture->waitFor("Successfully opened sound card"));
        const auto serverHears = [&] {
            // Unheard by the watch: the server has not told of the change yet.
            if (c.portsLeft) library.setAway("device 1", true);
            else library.cardFeeds = 0;
        };
        if (!c.heardLate) serverHears();
        if (c.nothing) library.mute();
        else library.blockPauseMs = 500;
        if (c.heardLate) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            serverHears();
        }
        ASSERT_TRUE(config.capture->waitFor(kLost, std::chrono::seconds(30)));
        stream.stop();
        cardWrapper.stop();
        config.flushLog();
        const std::vector<std::string> lines = config.capture->lines();
        const auto first = [&](const char* part) {
            return std::ranges::find_if(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
        };
        EXPECT_LT(first(kLost), first(kStarved));
    }
}

} // namespace
