#include "audio/block_processor.h"
#include "audio/device/portaudio_soundcard_stream.h"
#include "audio/device/portaudio_wrapper.h"
#include "audio/device/soundcard_audio_source.h"
#include "audio/sample_hook.h"
#include "fake_portaudio.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Short passes; a watchdog limit well above any stall of a loaded machine.
constexpr PortAudioSoundcardStream::Timing kShortWaits{0.05f, 2.0f};

class SoundcardStreamTest : public ::testing::Test {
protected:
    void SetUp() override { wrapper.start(&captured.config); }

    std::unique_ptr<PortAudioSoundcardStream> makeStream(int device,
                                                         PortAudioSoundcardStream::Timing timing = kShortWaits)
    {
        return std::make_unique<PortAudioSoundcardStream>(&captured.config, wrapper, device, timing);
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
                             "Attempting to re-initialize soundcards",
                             "Exiting Tarvocom because soundcard failed to open...",
                             "Soundcard callback loop stopped"}) {
        at = lineAfter(at, step);
        ASSERT_GE(at, 0) << step;
    }
    EXPECT_EQ(controller.stops.load(), 1);
    EXPECT_FALSE(stream->running());
    EXPECT_TRUE(stream->started());
    EXPECT_EQ(fake.initializations.load(), 1); // PortAudio is not re-initialised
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
    stream->stop();
    EXPECT_GT(fake.callbacks.load(), 0);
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

TEST_F(SoundcardStreamTest, TheSourceReportsStatusFlagsInOrderAndFeedsGainedSamples)
{
    auto gained = std::make_shared<LastSample>();
    captured.config.waveSampleHook = gained;
    captured.config.stream.inputGain = 2.0f;
    NoBlocks processor;
    auto source = std::make_unique<SoundcardAudioSource>(&captured.config, &processor, 0, wrapper);
    EXPECT_TRUE(source->soundcardSource.load());
    fake.statusFlags = paInputUnderflow | paInputOverflow | paOutputUnderflow | paOutputOverflow;
    source->start();
    ASSERT_TRUE(captured.capture->waitFor("Soundcard output underflow detected @ "));
    source.reset(); // stops the stream first
    EXPECT_EQ(gained->last.load(), 0.5f); // the fake's 0.25 after the gain
    int at = -1;
    for (const char* text : {"Soundcard input overflow detected", "Soundcard input underflow detected",
                             "Soundcard output overflow detected", "Soundcard output underflow detected"}) {
        at = lineAfter(at, text);
        EXPECT_GE(at, 0) << text;
    }
}

} // namespace
