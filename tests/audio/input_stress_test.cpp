#include "audio/audio_source.h"
#include "audio/block_processor.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each record carries a running counter: the low 20 bits in the composite
// field, the rest in the left field (a float holds 24 bits exactly).
constexpr uint64_t kLowBits = 20;

SourceFrame recordFor(uint64_t counter)
{
    SourceFrame frame;
    frame.composite = static_cast<float>(counter & ((1u << kLowBits) - 1));
    frame.left = static_cast<float>(counter >> kLowBits);
    return frame;
}

uint64_t counterOf(const SourceFrame& frame)
{
    return (static_cast<uint64_t>(frame.left) << kLowBits) + static_cast<uint64_t>(frame.composite);
}

class TestSource : public AudioSource {
public:
    using AudioSource::AudioSource;
    void start() override {}
    void stop() override {}
};

// Checks on the block thread that counters only ever grow, and grow by one
// except across a reset of the input. Stalls now and then so that the input
// overflows.
class CheckingProcessor : public BlockProcessor {
public:
    void processBlock(const SourceFrame* frames, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t counter = counterOf(frames[i]);
            if (counter <= last_ && seenAny_) ++backwards;
            else if (counter != last_ + 1 && seenAny_ && !(i == 0 && resetSince_)) ++gaps;
            last_ = counter;
            seenAny_ = true;
        }
        resetSince_ = false;
        blocks.fetch_add(1);
        if (random_() % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 400));
    }
    void onInputReset() override
    {
        resetSince_ = true;
        resets.fetch_add(1);
    }

    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> resets{0};
    uint64_t backwards = 0; // read after the block thread is joined
    uint64_t gaps = 0;

private:
    std::mt19937 random_{7};
    uint64_t last_ = 0;
    bool seenAny_ = false;
    bool resetSince_ = false;
};

TEST(InputStressTest, NoStaleOrRepeatedRecordReachesTheBlockThread)
{
    CapturedConfig captured;
    CheckingProcessor processor;
    auto source = std::make_unique<TestSource>(&captured.config, &processor);

    std::mt19937 random(11);
    std::vector<SourceFrame> chunk(3072);
    uint64_t counter = 1;
    uint64_t refused = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const uint32_t n = 1 + random() % 3072;
        for (uint32_t i = 0; i < n; ++i) chunk[i] = recordFor(counter++);
        refused += !source->writeInput(chunk.data(), n);
        // Alternate seconds of paced input (with pauses) and of flooding, so
        // that the input overflows both while the block thread sleeps and
        // while it is in the middle of a read.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
        const bool flooding = left.count() % 2 == 0;
        if (!flooding && random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    }
    source.reset();

    EXPECT_GT(processor.blocks.load(), 100u);
    EXPECT_GT(refused, 0u) << "the stalls should have overflowed the input at least once";
    // Each overflow is applied once; the last one may still be pending at the end.
    EXPECT_LE(processor.resets.load(), refused);
    EXPECT_GE(processor.resets.load() + 1, refused);
    EXPECT_EQ(processor.backwards, 0u);
    EXPECT_EQ(processor.gaps, 0u);
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("Not enough audio data to send"), 0);
}

} // namespace
