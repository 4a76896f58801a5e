/*
 * Feeds numbered frames into an audio source that has no device and checks what its block thread
 * passes on. The test thread calls writeInput, the block thread takes 2040 frames at a time from
 * the input buffer, and a recording processor keeps a copy of each block. That processor can also
 * hold the block thread inside a call, which lets a test fill the buffer to its limit. Tests wait
 * for a number of blocks or resets before they look at results, since the two threads run
 * independently.
 */
#include "audio/audio_source.h"
#include "audio/block_processor.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

class TestSource : public AudioSource {
public:
    using AudioSource::AudioSource;
    void start() override {}
    void stop() override {}
};

// Records what the block thread hands on; can hold the block thread up.
class RecordingProcessor : public BlockProcessor {
public:
    // Runs on the block thread. The block is stored and announced before the hold, so a test can
    // see that the thread is held; the wait gives up the mutex, so hold() and blocks() still work
    // meanwhile.
    void processBlock(const SourceFrame* frames, uint32_t count) override
    {
        std::unique_lock lock(mutex_);
        blocks_.emplace_back(frames, frames + count);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
    }
    void onInputReset() override
    {
        std::lock_guard lock(mutex_);
        ++resets_;
        changed_.notify_all();
    }

    void hold(bool held)
    {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    // Counts all blocks since construction, not new ones, and gives false after 10 s.
    bool waitForBlocks(size_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return blocks_.size() >= n; });
    }
    bool waitForResets(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return resets_ >= n; });
    }
    std::vector<std::vector<SourceFrame>> blocks()
    {
        // The copy is made under the lock, so the caller can read it while the block thread adds
        // more.
        std::lock_guard lock(mutex_);
        return blocks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<SourceFrame>> blocks_;
    int resets_ = 0;
    bool held_ = false;
};

// Gives each frame its position as its value, so a lost, repeated or moved frame shows. A float
// holds whole numbers exactly up to 16777216, well above those used here.
std::vector<SourceFrame> numbered(uint32_t n, float first)
{
    std::vector<SourceFrame> frames(n);
    for (uint32_t i = 0; i < n; ++i) frames[i].composite = first + static_cast<float>(i);
    return frames;
}

class AudioSourceTest : public ::testing::Test {
protected:
    CapturedConfig captured;
    RecordingProcessor processor;
    // Declared last so that it is destroyed first, while the configuration and the processor it
    // was given still exist.
    std::unique_ptr<TestSource> source = std::make_unique<TestSource>(&captured.config, &processor);
};

TEST_F(AudioSourceTest, StartsEmpty)
{
    EXPECT_EQ(source->inputBuffer().available(), 0u);
    EXPECT_EQ(source->blockSize(), 2040u);
    EXPECT_EQ(source->streamClock().measuredRate(), 0.0);
    EXPECT_EQ(source->pilotLevel.load(), 0.0f);
    EXPECT_FALSE(source->soundcardSource.load());
}

TEST_F(AudioSourceTest, HandsOnWholeBlocksInOrder)
{
    const auto first = numbered(3072, 0.0f);
    const auto second = numbered(3072, 3072.0f);
    // The first 3072 frames give one block and leave 1032; with the next 3072 that makes 4104, two
    // more blocks and 24 frames over.
    EXPECT_TRUE(source->writeInput(first.data(), 3072));
    ASSERT_TRUE(processor.waitForBlocks(1));
    EXPECT_TRUE(source->writeInput(second.data(), 3072));
    // An empty write may pass a null pointer; it succeeds and adds nothing.
    EXPECT_TRUE(source->writeInput(nullptr, 0));
    ASSERT_TRUE(processor.waitForBlocks(3));
    const auto blocks = processor.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(blocks[b].size(), 2040u);
        // The second block holds frames 2040 to 4079 and so crosses the border between the two
        // writes at 3072.
        for (uint32_t i = 0; i < 2040; ++i) ASSERT_EQ(blocks[b][i].composite, static_cast<float>(b * 2040 + i));
    }
    EXPECT_EQ(source->inputBuffer().available(), 6144u - 6120u);
}

TEST_F(AudioSourceTest, AnOverflowDiscardsTheUnreadInput)
{
    // Set before the first write, or the block thread would go on emptying the buffer.
    processor.hold(true);
    const auto one = numbered(3072, 1.0f);
    ASSERT_TRUE(source->writeInput(one.data(), 3072));
    ASSERT_TRUE(processor.waitForBlocks(1)); // the block thread is now held with one block
    uint32_t written = 3072;
    // The held block has already left the buffer, so the total written may exceed the capacity by
    // 2040. The loop ends when another 3072 frames would not fit.
    while (written + 3072 <= AudioSource::kInputCapacity + 2040) {
        ASSERT_TRUE(source->writeInput(one.data(), 3072));
        written += 3072;
    }
    EXPECT_FALSE(source->writeInput(one.data(), 3072));
    // While the reset is pending, further records are dropped, not stored.
    EXPECT_TRUE(source->writeInput(one.data(), 3072));

    // The block thread can reach the pending reset only after it leaves the held call.
    processor.hold(false);
    ASSERT_TRUE(processor.waitForResets(1));
    EXPECT_EQ(source->inputBuffer().available(), 0u);
    // Earlier values end at 3072, so a block that starts at 5000000 proves that no old frame
    // survived the reset.
    const auto fresh = numbered(2040, 5000000.0f);
    EXPECT_TRUE(source->writeInput(fresh.data(), 2040));
    ASSERT_TRUE(processor.waitForBlocks(2));
    const auto blocks = processor.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].front().composite, 5000000.0f);

    captured.flushLog();
    // The space left at the failed write. With a capacity of 10000, for example, 9216 frames would
    // be written and 10000 - (9216 - 2040) = 2824 be free.
    const uint32_t room = AudioSource::kInputCapacity - (written - 2040);
    EXPECT_EQ(captured.capture->count(fmt::format(
                  "Buffer too full: cannot write 3072 samples @ AudioSource.inputBuffer (writing {})", room)),
              1);
    EXPECT_EQ(captured.capture->count("Input buffer full, resetting buffers in audiosource"), 1);
}

TEST_F(AudioSourceTest, DeletingTheSourceEndsAWaitingBlockThreadAtOnce)
{
    // Less than a block, so the block thread has nothing to hand on and keeps waiting.
    const auto some = numbered(100, 0.0f);
    source->writeInput(some.data(), 100);
    const auto start = std::chrono::steady_clock::now();
    source.reset();
    // Without the wake the thread would wait for ever; the bound leaves any
    // loaded machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(AudioSourceNoticeTest, LegacyStreamFormatsAreNoted)
{
    for (int32_t format : {0, 1, 2, 3}) {
        CapturedConfig captured;
        captured.config.stream.streamFormat = format;
        RecordingProcessor processor;
        { TestSource source(&captured.config, &processor); }
        captured.flushLog();
        // Formats 0 and 1 bring the notice, 2 and 3 do not. Each round has a log of its own, so
        // the counts do not add up.
        EXPECT_EQ(captured.capture->count("You're using a legacy Tarvocom stream format."), format < 2 ? 1 : 0);
    }
}

} // namespace
