#include "pipeline_fixture.h"

#include "audio/audio_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// An audio source whose input the test writes itself, on the demodulator's side.
struct FedSource : AudioSource {
    using AudioSource::AudioSource;
    void start() override {}
    void stop() override {}
};

// Counts packets on the block thread; the test reads the count from its own.
struct CountingCapture : PacketWriter {
    std::mutex mutex;
    std::vector<bool> keyframes;
    uint32_t writePacket(const uint8_t*, int32_t, uint32_t length, uint32_t, bool keyframe, bool, bool, bool, bool,
                         float, int32_t, float) override
    {
        std::lock_guard lock(mutex);
        keyframes.push_back(keyframe);
        return length + 12;
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return keyframes.size();
    }
};

// The real block thread drives the pipeline, which runs the encoder's worker
// beside it; tearing down joins the block thread, then the worker.
TEST(AudioSourcePipeline, BlockThreadCodesEveryBlockAndStops)
{
    TarvocomInstanceConfig config;
    config.stream.streamFormat = 3;
    config.stream.resetInterval = 0.5f;
    CountingCapture capture;
    auto pipeline = std::make_unique<BlockPipeline>(&config, &capture);
    auto source = std::make_unique<FedSource>(&config, pipeline.get());
    pipeline->attachSource(source.get());

    const auto& frames = demodulatedMusic();
    constexpr uint32_t kBlocks = 60;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        while (!source->writeInput(frames.data() + b * kBlockFrames, kBlockFrames))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The ring holds a second of input; keep well below it.
        while (capture.count() + 40 < b) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (capture.count() < kBlocks && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    source.reset();
    pipeline.reset();
    ASSERT_EQ(capture.keyframes.size(), kBlocks);
    EXPECT_TRUE(capture.keyframes[0]);
    EXPECT_TRUE(capture.keyframes[48]);
    EXPECT_FALSE(capture.keyframes[47]);
}

} // namespace
