#include "audio/block_processor.h"
#include "audio/device/portaudio_library.h"
#include "audio/device/portaudio_wrapper.h"
#include "audio/device/soundcard_audio_source.h"
#include "audio/sample_hook.h"
#include "child_process.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 192000;
constexpr uint32_t kFileSeconds = 20;
constexpr uint32_t kCheckedSeconds = 10;
constexpr float kGain = 0.5f;

// Sample i of the played file: unique over the whole file, exact in a float.
float fileSample(uint32_t i) { return static_cast<float>(i % (1u << 22)) * 0x1p-21f - 1.0f; }
uint32_t fileIndexOf(float sample) { return static_cast<uint32_t>((sample + 1.0f) * 0x1p21f); }

void writeFloatWav(const std::string& path, uint32_t frames)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const uint32_t dataBytes = frames * 4;
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(3); // IEEE float
    put16(1);
    put32(kRate);
    put32(kRate * 4);
    put16(4);
    put16(32);
    std::fwrite("data", 1, 4, file);
    put32(dataBytes);
    std::vector<float> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) samples[i] = fileSample(i);
    std::fwrite(samples.data(), 4, frames, file);
    std::fclose(file);
}

// The gained-input tap: what the input path writes into "MPXD.inputBuffer".
// Stores into memory reserved up front; the audio thread never allocates.
class CollectingHook : public SampleHook {
public:
    explicit CollectingHook(size_t capacity) : samples_(capacity) {}
    void onSamples(const float* samples, uint32_t count) override
    {
        const size_t at = count_.load(std::memory_order_relaxed);
        const size_t n = std::min<size_t>(count, samples_.size() - at);
        std::copy(samples, samples + n, samples_.begin() + static_cast<std::ptrdiff_t>(at));
        count_.store(at + n, std::memory_order_release);
    }
    size_t count() const { return count_.load(std::memory_order_acquire); }
    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    std::atomic<size_t> count_{0};
};

class CountingProcessor : public BlockProcessor {
public:
    void processBlock(const SourceFrame*, uint32_t) override { blocks.fetch_add(1); }
    void onInputReset() override {}
    std::atomic<int> blocks{0};
};

bool waitForPort(const std::string& server, const std::string& port)
{
    const std::string command = "JACK_DEFAULT_SERVER=" + server + " jack_lsp 2>/dev/null | grep -q '" + port + "'";
    for (int i = 0; i < 100; ++i) {
        if (std::system(command.c_str()) == 0) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(JackSoundcardTest, PlayedSamplesReachTheDemodulatorInputWithoutGaps)
{
    if (access("/usr/bin/jackd", X_OK) != 0 || access("/usr/bin/jack-play", X_OK) != 0)
        GTEST_SKIP() << "jackd or jack-play is missing (Debian packages jackd2 and jack-tools): "
                        "the real sound-card test needs a JACK server with the dummy driver";

    const std::string server = "tarvo-test-" + std::to_string(getpid());
    const std::string wav = "/tmp/" + server + ".wav";
    writeFloatWav(wav, kRate * kFileSeconds);
    const std::vector<std::string> env{"JACK_DEFAULT_SERVER=" + server};
    ChildProcess jackd({"jackd", "--no-realtime", "-S", "-n", server, "-d", "dummy", "-r", "192000", "-p", "2048"}, env);
    ASSERT_TRUE(jackd.started());
    ASSERT_TRUE(waitForPort(server, "system:capture_1")) << "the JACK server did not come up";
    // Zero-order hold: at the ratio 1 the samples pass unchanged.
    ChildProcess player({"jack-play", "-c", "3", wav}, env);
    const std::string client = "jack-play-" + std::to_string(player.pid());
    ASSERT_TRUE(waitForPort(server, client + ":out_1")) << "the player did not come up";

    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    CapturedConfig captured;
    captured.config.stream.inputGain = kGain;
    auto hook = std::make_shared<CollectingHook>(kRate * (kCheckedSeconds + 6));
    captured.config.waveSampleHook = hook;
    PortaudioLibrary library;
    {
        PortaudioWrapper wrapper(library);
        wrapper.start(&captured.config);
        int device = -1;
        for (const auto& entry : wrapper.buildDeviceList(SoundcardMode::Input))
            if (entry.label.rfind(client, 0) == 0) device = entry.index;
        ASSERT_GE(device, 0) << "PortAudio does not list the player as an input device";

        CountingProcessor processor;
        auto source = std::make_unique<SoundcardAudioSource>(&captured.config, &processor, device, wrapper);
        source->start();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (hook->count() < kRate * (kCheckedSeconds + 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        source->stop();
        EXPECT_GT(processor.blocks.load(), 0) << "no block reached the block thread";
        source.reset();
    }
    unsetenv("JACK_DEFAULT_SERVER");
    std::remove(wav.c_str());

    const std::vector<float>& got = hook->samples();
    ASSERT_GE(hook->count(), size_t{kRate} * (kCheckedSeconds + 1)) << "too few samples arrived";
    // The stream may start before the player's port is connected: skip silence.
    size_t first = 0;
    while (first < hook->count() && got[first] == 0.0f) ++first;
    ASSERT_LT(first + size_t{kRate} * kCheckedSeconds, hook->count());
    const uint32_t start = fileIndexOf(got[first] / kGain);
    for (uint32_t k = 0; k < kRate * kCheckedSeconds; ++k)
        ASSERT_EQ(got[first + k], fileSample(start + k) * kGain) << "sample " << k << " after the first";
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Buffer too full"), 0);
}

} // namespace
