/*
 * Drives the demodulating source from the test thread and checks the records that reach a
 * BlockProcessor, the demodulator's state and the log. programme() builds a composite, push()
 * hands it to pushInput() in chunks, and the source's own threads demodulate it and deliver the
 * records. Those threads run in their own time, so tests wait for a number of records or a log
 * line before they judge results that depend on them. The source is a local of its test and is
 * destroyed before the fixture's log and processor, which its threads still use.
 */
#include "demod_run.h"
#include "log_capture.h"

#include "audio/block_processor.h"
#include "audio/demod/demodulating_audio_source.h"
#include "tools/composite_generator/composite_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The demodulating source with its sound card left out: the test is the input path.
class TestSource : public DemodulatingAudioSource {
public:
    using DemodulatingAudioSource::DemodulatingAudioSource;
    void start() override {}
    void stop() override {}
};

class CollectingProcessor : public BlockProcessor {
public:
    void processBlock(const SourceFrame* frames, uint32_t count) override
    {
        // Blocks arrive on a thread of the source while the test thread reads, so records_ is only
        // touched under mutex_.
        std::lock_guard lock(mutex_);
        records_.insert(records_.end(), frames, frames + count);
        arrived_.notify_all();
    }
    void onInputReset() override {}

    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked before the first sleep, so records that came earlier count.
        // After 30 s the result is false and the test fails instead of hanging.
        return arrived_.wait_for(lock, 30s, [&] { return records_.size() >= count; });
    }
    std::vector<SourceFrame> records()
    {
        // The copy is made under the lock, so the test can compare it while later blocks still
        // arrive.
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SourceFrame> records_;
};

std::vector<float> programme(std::size_t length)
{
    // Left and right differ in pitch and level, so records with these two fields exchanged would
    // not match.
    const std::vector<float> left = tone(1000.0, 0.6, 192000.0, length);
    const std::vector<float> right = tone(2200.0, 0.3, 192000.0, length);
    const std::vector<float> rds = rdsBaseband({true, true, false, true, false}, 192000.0, length);
    std::vector<float> x(length);
    CompositeSettings settings;
    settings.rdsOnCosine = true;
    CompositeGenerator generator(settings);
    generator.generate(left.data(), right.data(), nullptr, rds.data(), x.data(), length);
    return x;
}

void push(TestSource& source, const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // The last chunk takes what is left: the range 0 to 4095 goes out as three chunks of 1024 and
    // one of 1023.
    for (std::size_t at = from; at < to; at += 1024)
        source.pushInput(x.data() + at, static_cast<uint32_t>(std::min<std::size_t>(1024, to - at)));
}

class DemodSource : public testing::Test {
protected:
    CapturedConfig log;
    CollectingProcessor processor;
};

// The records carry, field by field, what the demodulator makes of the
// composite, beside the composite sample of the same instant, in order.
TEST_F(DemodSource, RecordsAssembleTheOutputsOfEachInstant)
{
    const std::size_t length = 96000;
    const std::vector<float> x = programme(length);
    // The reference comes from a demodulator run directly on the test thread, fed in the same
    // chunks of 1024. That run logs no reset line, or the count at the end would not be 1.
    const DemodOutputs expected = demodulate(log.config, x);
    auto source = std::make_unique<TestSource>(&log.config, &processor);
    push(*source, x, 0, length);
    // Records come in whole blocks of 2040. The 96000 samples fill 30 frames of 3072 new samples
    // each, 92160 outputs, which make 45 blocks or 91800 records; waiting for the other 360 would
    // time out.
    const std::size_t records = expected.left.size() / 2040 * 2040;
    ASSERT_TRUE(processor.waitFor(records));
    const std::vector<SourceFrame> got = processor.records();
    for (std::size_t n = 0; n < records; ++n) {
        const SourceFrame want{expected.left[n], expected.right[n], expected.quadrature[n], expected.pilotPhase[n],
                               expected.rds[n], x[n]};
        // To the bit, signed zeros and NaNs included.
        ASSERT_EQ(std::memcmp(&got[n], &want, sizeof(SourceFrame)), 0) // NOLINT(bugprone-suspicious-memory-comparison)
            << "record " << n;
    }
    EXPECT_NEAR(source->pilotLevel.load(), 0.5f, 0.005f);
    EXPECT_TRUE(source->rdsOnCosine.load());
    log.flushLog();
    EXPECT_EQ(log.capture->count("Demodulator reset"), 1);  // the first chunk configures
}

// 4095 samples are one short of a frame, and the next push completes it. The frame uses up 3072
// samples and leaves 1024 to be read again as the start of the next.
TEST_F(DemodSource, WaitsForAWholeFrameAndLeavesTheOverlapUnread)
{
    const std::vector<float> x = programme(8192);
    auto source = std::make_unique<TestSource>(&log.config, &processor);
    push(*source, x, 0, 4095);
    // Nothing signals that no frame was run, so a premature one gets 200 ms to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(source->demodulator().inputBuffer.available(), 4095u);
    EXPECT_TRUE(processor.records().empty());

    push(*source, x, 4095, 4096);
    ASSERT_TRUE(processor.waitFor(2040));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (source->demodulator().inputBuffer.available() != 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(source->demodulator().inputBuffer.available(), 1024u);
    // Of the frame's 3072 records, 2040 went out as one block; the other 1032 are too few for a
    // second and stay in the source's input.
    EXPECT_EQ(source->inputBuffer().available() + processor.records().size(), 3072u);
}

// A non-finite sample costs the pilot level its history, not its future.
TEST_F(DemodSource, PilotLevelRecoversAfterANonFiniteSample)
{
    std::vector<float> x = programme(192000);
    x[10000] = NAN;
    auto source = std::make_unique<TestSource>(&log.config, &processor);
    push(*source, x, 0, 20000);
    // Sample 10000 lies in the frames that start at 6144 and 9216. Both are among the six frames
    // that 20000 samples fill, so the NaN has passed through before the finite rest is pushed.
    ASSERT_TRUE(processor.waitFor(16 * 1024));
    push(*source, x, 20000, x.size());
    ASSERT_TRUE(processor.waitFor(180000));
    EXPECT_NEAR(source->pilotLevel.load(), 0.5f, 0.01f);
}

// The two pushes stay below 4096 samples together, so no frame runs. The masks are read straight
// after push(), which relies on pushInput() applying a new rate before it returns.
TEST_F(DemodSource, RateChangeRebuildsTheMasksAndResets)
{
    const std::vector<float> x = programme(4096);
    auto source = std::make_unique<TestSource>(&log.config, &processor);
    push(*source, x, 0, 1024);
    EXPECT_EQ(source->demodulator().monoMask().rate, 192000u);
    log.config.sampleRate.store(48000);
    push(*source, x, 1024, 2048);
    EXPECT_EQ(source->demodulator().monoMask().rate, 48000u);
    EXPECT_FLOAT_EQ(source->demodulator().pilotLoop().quadratureScale, 0.8213401f);
    log.flushLog();
    EXPECT_EQ(log.capture->count("Demodulator reset"), 2);
}

// A block thread that stops taking records: the audio source's input
// overflows, and the demodulator starts its outputs over with it.
TEST_F(DemodSource, InputOverflowResetsTheDemodulator)
{
    class StuckProcessor : public BlockProcessor {
    public:
        void processBlock(const SourceFrame*, uint32_t) override
        {
            // Holds the block thread until release(). The flag stays true, so later blocks pass
            // straight through, and a release before the wait is not lost.
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return free; });
        }
        void onInputReset() override {}
        void release()
        {
            std::lock_guard lock(mutex);
            free = true;
            released.notify_all();
        }
        std::mutex mutex;
        std::condition_variable released;
        bool free = false;
    } stuck;

    const std::vector<float> x = programme(200000);
    auto source = std::make_unique<TestSource>(&log.config, &stuck);
    // Feeding pauses while over 100000 samples are unread in the demodulator, so that the pile-up
    // forms behind the stuck processor and not in front of the demodulator.
    for (std::size_t at = 0; at < x.size(); at += 1024) {
        while (source->demodulator().inputBuffer.available() > 100000) std::this_thread::sleep_for(1ms);
        source->pushInput(x.data() + at, static_cast<uint32_t>(std::min<std::size_t>(1024, x.size() - at)));
    }
    // Hang guards: the demodulator's thread may be slow on a loaded machine,
    // and it logs its reset after the overflow's line.
    EXPECT_TRUE(log.capture->waitFor("Input buffer full, resetting buffers in audiosource", 60s));
    EXPECT_TRUE(log.capture->waitForCount("Demodulator reset", 2, 60s)); // the first chunk's and the overflow's
    log.flushLog();
    // The exact count also fails if a second overflow adds a third reset.
    EXPECT_EQ(log.capture->count("Demodulator reset"), 2);
    // The blocked thread cannot leave processBlock() without this. The checks above are EXPECTs
    // because a failed ASSERT would return before reaching it.
    stuck.release();
}

TEST_F(DemodSource, StopsPromptlyWhileWaiting)
{
    auto source = std::make_unique<TestSource>(&log.config, &processor);
    // Gives the source's threads time to settle into waiting for input that never comes;
    // destroying the source must then wake them.
    std::this_thread::sleep_for(20ms);
    const auto before = std::chrono::steady_clock::now();
    source.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

} // namespace
