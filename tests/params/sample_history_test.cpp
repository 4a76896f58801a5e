#include "param_fixture.h"

#include "params/old_samples.h"
#include "params/p_wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStartLength = 52672;

// Counts run modulo this, exact in a float.
constexpr int32_t kCountModulus = 1 << 20;

// Writes count samples whose stored values are the running counter.
void writeCounting(OldSamples& history, int32_t& counter, int32_t count)
{
    std::vector<float> block(static_cast<std::size_t>(count));
    for (float& s : block) s = static_cast<float>(counter++) / 32768.0f;
    history.writeBlock(block.data(), count);
}

// Whether a copied window is one run of consecutive counts: no piece of it
// comes from another pass of the writer.
bool isOneRun(const std::vector<float>& window)
{
    for (std::size_t i = 1; i < window.size(); ++i)
        if (static_cast<int32_t>(window[i]) != (static_cast<int32_t>(window[i - 1]) + 1) % kCountModulus) return false;
    return true;
}

TEST(OldSamples, StartsWithAnEmptyRing)
{
    OldSamples history(true);
    EXPECT_EQ(history.ringLength(), kStartLength);
    for (int32_t i : {0, 1000, kStartLength - 1}) EXPECT_EQ(history.sampleAt(i), 1e-11f);
    EXPECT_EQ(history.samplesSinceTrigger[5].load(), -1);
}

TEST(OldSamples, WritesScaledSamplesAndWraps)
{
    OldSamples history(false);
    int32_t counter = 0;
    writeCounting(history, counter, kStartLength - 10);
    EXPECT_EQ(history.wrapCount.load(), 0);
    writeCounting(history, counter, 20);
    EXPECT_EQ(history.wrapCount.load(), 1);
    EXPECT_EQ(history.readableEnd.load(), 10);
    EXPECT_EQ(history.sampleAt(9), static_cast<float>(kStartLength + 9));
    std::vector<float> window(4);
    ASSERT_TRUE(history.copyWindow(0, 2, 4, window.data()));
    EXPECT_EQ(window, (std::vector<float>{kStartLength - 2, kStartLength - 1, kStartLength, kStartLength + 1}));
}

TEST(OldSamples, SyncSetsTheSnapshotsOfTwoSlots)
{
    OldSamples history(false);
    int32_t counter = 0;
    writeCounting(history, counter, 100);
    EXPECT_EQ(history.syncClient(4), 100);
    EXPECT_EQ(history.positionSnapshot[4].load(), 100);
    EXPECT_EQ(history.positionSnapshot[5].load(), 100);
    EXPECT_EQ(history.positionSnapshot[6].load(), 0);
    EXPECT_EQ(history.syncClient(30), 100) << "the last slot has no neighbour to set";
}

// The ring grows without the writer allocating: a reader's sync prepares it,
// the writer swaps it in, a later sync frees the old ring and only then
// changes the length. No sample is lost on the way.
TEST(OldSamples, GrowsOffTheWriterThread)
{
    OldSamples history(false);
    int32_t counter = 0;
    writeCounting(history, counter, 70000);
    history.requireLength(100000);
    history.syncClient(0);
    EXPECT_EQ(history.ringLength(), kStartLength);
    writeCounting(history, counter, 1000);
    EXPECT_TRUE(history.growthPending());
    EXPECT_EQ(history.ringLength(), kStartLength) << "the writer keeps wrapping at the old length";
    history.syncClient(0);
    EXPECT_FALSE(history.growthPending());
    const int32_t grown = ((100000 + 16) / 16) * 16 + 28672;
    EXPECT_EQ(history.ringLength(), grown);
    for (int32_t i = 0; i < kStartLength; ++i) {
        const int32_t last = ((counter - 1 - i) / kStartLength) * kStartLength + i;
        ASSERT_EQ(history.sampleAt(i), static_cast<float>(last)) << i;
    }
    EXPECT_EQ(history.sampleAt(grown - 1), 1e-11f);
}

// The same while the writer runs on its own thread: whatever the interleaving,
// every index holds the last value written to it.
TEST(OldSamples, GrowsWhileTheWriterRuns)
{
    OldSamples history(true);
    int32_t counter = 0;
    std::thread writer([&] {
        for (int block = 0; block < 200; ++block) {
            writeCounting(history, counter, 1024);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    history.requireLength(300000);
    history.syncClient(1);
    writer.join();
    writeCounting(history, counter, 1024);
    history.syncClient(1);
    EXPECT_GT(history.ringLength(), 300000);
    for (int32_t i = 0; i < kStartLength; ++i) {
        const int32_t last = ((counter - 1 - i) / kStartLength) * kStartLength + i;
        ASSERT_EQ(history.sampleAt(i), static_cast<float>(last)) << i;
    }
}

// Readers on several slots copy windows while the writer swaps in ring after
// ring and a syncing reader releases the old ones: no reader may ever copy
// from a ring that was freed (the sanitizer builds see every such copy), and
// every window holds written values.
TEST(OldSamples, ReadersNeverCopyFromAReleasedRing)
{
    OldSamples history(true);
    std::atomic<bool> writing{true};
    std::atomic<int32_t> written{0};
    std::thread writer([&] {
        int32_t counter = 0;
        while (writing.load()) {
            writeCounting(history, counter, 512);
            written.store(counter);
            std::this_thread::yield();
        }
    });
    std::atomic<int> badWindows{0};
    std::vector<std::thread> readers;
    for (int slot = 2; slot < 6; ++slot)
        readers.emplace_back([&, slot] {
            std::vector<float> window(64);
            while (writing.load()) {
                const int32_t end = history.syncClient(slot);
                if (written.load() < 64 || !history.copyWindow(slot, end, 64, window.data())) continue;
                // A sample is a written count or, past the old length of a grown ring, still empty.
                for (const float v : window)
                    if (v != OldSamples::kEmptySample && (v < 0.0f || v != std::floor(v))) badWindows.fetch_add(1);
            }
        });
    for (int32_t growth = 1; growth <= 40; ++growth) {
        history.requireLength(kStartLength + growth * 30000);
        while (history.ringLength() < kStartLength + growth * 30000) {
            history.syncClient(0);
            std::this_thread::yield();
        }
    }
    writing.store(false);
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(badWindows.load(), 0);
}

TEST(OldSamples, WaitForSamplesSeesEachBlockOnce)
{
    OldSamples history(true);
    int32_t counter = 0;
    writeCounting(history, counter, 10);
    EXPECT_TRUE(history.waitForSamples(3));
    EXPECT_FALSE(history.waitForSamples(3)) << "times out after 150 ms without a new block";
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeCounting(history, counter, 10);
    });
    // A loaded machine may start the writer after a wait has timed out: wait
    // again until its block is seen.
    bool seen = false;
    for (int wait = 0; wait < 100 && !seen; ++wait) seen = history.waitForSamples(3);
    EXPECT_TRUE(seen);
    writer.join();
    OldSamples silent(false);
    EXPECT_FALSE(silent.waitForSamples(0));
}

// A reader that took its position and was then held up while the writer
// went on into the window it asks for gets the window refused, even when the
// writer stands still during the copy: the window's beginning is newer than
// its end. A writer that stopped short of the window, or exactly at its
// start, has left it whole.
TEST(OldSamples, WindowTheWriterEnteredBeforeTheCopyIsRefused)
{
    constexpr int32_t kRoom = 624;
    struct Case {
        int32_t gap;
        int32_t writtenSinceSync;
        bool whole;
    };
    for (const Case c : {Case{0, 0, true}, {0, kRoom, true}, {0, kRoom + 1, false}, {2048, kRoom, true},
                         {2048, kRoom + 1, false}, {2048, 30000, false}}) {
        OldSamples history(false);
        int32_t counter = 0;
        writeCounting(history, counter, kStartLength + 1000);
        const int32_t end = history.syncClient(0) - c.gap;
        writeCounting(history, counter, c.writtenSinceSync);
        std::vector<float> window(static_cast<std::size_t>(kStartLength - c.gap - kRoom));
        EXPECT_EQ(history.copyWindow(0, end, static_cast<int32_t>(window.size()), window.data()), c.whole)
            << "gap " << c.gap << ", " << c.writtenSinceSync << " written since the sync";
        EXPECT_EQ(isOneRun(window), c.whole) << "what was copied";
    }
}

// What one reader saw: the blocks that arrived and the windows it copied.
struct ReaderCounts {
    std::atomic<int32_t> arrivals{0};
    std::atomic<int32_t> whole{0};
    std::atomic<int32_t> refused{0};
    std::atomic<int32_t> torn{0};
};

// Readers as the web replies are: each waits for a block, synchronises its
// slot and copies a window that ends gap samples behind the writer's end and
// starts room samples ahead of it (the rest of the ring), while the writer
// runs on. A window the writer reached during the copy must be refused, never
// handed out torn: a window taken is whole when it is one run of consecutive
// samples.
void runWaitingReaders(int32_t gap, int32_t room, std::span<ReaderCounts> seen)
{
    constexpr int32_t kArrivals = 100;
    const int32_t window = kStartLength - gap - room;
    OldSamples history(true);
    std::atomic<bool> running{true};
    std::atomic<bool> lapped{false};
    std::vector<std::thread> readers;
    for (std::size_t r = 0; r < seen.size(); ++r)
        readers.emplace_back([&, r] {
            const int slot = 2 * static_cast<int>(r) + 2;
            std::vector<float> copy(static_cast<std::size_t>(window));
            while (running.load()) {
                if (history.waitForSamples(slot)) seen[r].arrivals.fetch_add(1);
                const int32_t end = history.syncClient(slot) - gap;
                if (!lapped.load()) continue;
                if (!history.copyWindow(slot, end, window, copy.data())) {
                    seen[r].refused.fetch_add(1);
                    continue;
                }
                seen[r].whole.fetch_add(1);
                if (!isOneRun(copy)) seen[r].torn.fetch_add(1);
            }
        });
    // Enough blocks for every reader, and enough copies to meet the writer.
    // A loaded machine may start a reader late: only a deadline far beyond
    // that, not a count of blocks, ends the writing early.
    const auto allArrived = [&] {
        return std::all_of(seen.begin(), seen.end(), [](const ReaderCounts& s) {
            return s.arrivals.load() >= kArrivals && s.whole.load() + s.refused.load() >= kArrivals;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<float> block(1024);
    int32_t counter = 0;
    for (int32_t written = 0; !(lapped.load() && allArrived()) && std::chrono::steady_clock::now() < deadline;
         ++written) {
        for (float& v : block) {
            v = static_cast<float>(counter) / 32768.0f;
            counter = (counter + 1) % kCountModulus;
        }
        history.writeBlock(block.data(), 1024);
        if (int64_t{written} * 1024 >= kStartLength) lapped.store(true);
        std::this_thread::yield();
    }
    running.store(false);
    for (std::thread& reader : readers) reader.join();
    for (const ReaderCounts& s : seen) EXPECT_GE(s.arrivals.load(), kArrivals);
}

// The graphs read behind the writer: the spectrum and an untriggered scope
// by a fixed gap, a triggered scope by its trigger offset (for a 0.1 s
// scope at 192 kHz at least half its 19,200 samples and the 256 newest that
// the trigger search skips). Whether the writer can reach a window depends
// on the room before the window's start, wherever the window ends.
TEST(OldSamples, WaitingReadersGetNewBlocksAndWholeWindows)
{
    // Less than a block: a writer that went on during the copy reaches the
    // window, which must then be refused. A check that measured the writer's
    // room to the window's end would hand out windows that the writer overtook.
    constexpr int32_t kRoom = 624;
    for (const int32_t gap : {0, 2048, 9856}) {
        ReaderCounts seen[4];
        runWaitingReaders(gap, kRoom, seen);
        for (const ReaderCounts& s : seen)
            EXPECT_EQ(s.torn.load(), 0) << "gap " << gap << ": " << s.whole.load() << " whole, " << s.refused.load()
                                        << " refused";
    }
}

struct Waves : ParamFixture, ::testing::Test {
    std::unique_ptr<OldSamples> history = std::make_unique<OldSamples>(true);

    WaveSpec spec(float span)
    {
        WaveSpec s;
        s.source = history.get();
        s.timeSpan = span;
        return s;
    }
};

TEST_F(Waves, Zoom)
{
    PWave scope(context(), 10252, spec(0.025f), names("", {}));
    for (float expected : {0.0125f, 0.00625f, 0.003125f, 0.0025f, 0.0025f}) {
        EXPECT_TRUE(scope.scaleTimeSpan(0.5f));
        EXPECT_FLOAT_EQ(scope.timeSpan(), expected);
    }
    PWave wide(context(), 1, spec(10.0f), names("", {}));
    wide.scaleTimeSpan(0.5f);
    EXPECT_FLOAT_EQ(wide.timeSpan(), 6.4f);
    PWave six(context(), 2, spec(6.0f), names("", {}));
    six.scaleTimeSpan(2.0f);
    EXPECT_FLOAT_EQ(six.timeSpan(), 10.0f);
    EXPECT_FALSE(six.scaleTimeSpan(2.0f));

    PMpx spectrum(context(), 10251, spec(-8192.0f), names("", {}));
    EXPECT_EQ(spectrum.typeCode(), ParamTypeCode::Mpx);
    EXPECT_FALSE(spectrum.scaleTimeSpan(0.5f));
    EXPECT_FALSE(spectrum.scaleTimeSpan(2.0f));
    EXPECT_FLOAT_EQ(spectrum.timeSpan(), -8192.0f);
    EXPECT_TRUE(spectrum.windowReady());
    EXPECT_EQ(spectrum.sampleCount(), 8192);
}

TEST_F(Waves, TextsAndNumbers)
{
    PWave scope(context(), 10389, spec(0.2f), names("Tilt correction - waveform display", {}));
    EXPECT_TRUE(scope.isStored());
    struct Case {
        const char* text;
        float span;
    };
    for (const Case c : {Case{"0", 0.00125f}, {"20", 10.0f}, {"", 10.0f}, {"0.5", 0.5f}}) {
        scope.setTimeSpanText(c.text);
        EXPECT_FLOAT_EQ(scope.timeSpan(), c.span) << c.text;
    }
    EXPECT_EQ(stored(scope), "0.500000");
    EXPECT_EQ(valueOf(scope), "0.50000");
    EXPECT_FLOAT_EQ(scope.numericValue(0), 0.5f / 1024.0f);
    EXPECT_EQ(scope.setNumericValue(0, 1.0f), 1);
    EXPECT_FLOAT_EQ(scope.timeSpan(), 10.0f);
    PWave unkeyed(context(), 10252, spec(0.025f), names("", {}));
    EXPECT_EQ(stored(unkeyed), "<null>");
    EXPECT_EQ(unkeyed.heightPercent(), 100);
}

TEST_F(Waves, NewSamplesPerClient)
{
    history->setRates(192000.0f);
    PWave scope(context(), 10252, spec(0.025f), names("", {}));
    int32_t counter = 0;
    EXPECT_TRUE(scope.takeDirty(2)) << "the first look sees a new span";
    history->syncClient(2);
    EXPECT_FALSE(scope.takeDirty(2));
    writeCounting(*history, counter, 4799);
    history->syncClient(2);
    EXPECT_FALSE(scope.takeDirty(2)) << "an advance of 4800 from the start position -1 is not above the threshold";
    writeCounting(*history, counter, 1);
    history->syncClient(2);
    EXPECT_TRUE(scope.takeClientChanges(2));
    EXPECT_FALSE(scope.takeDirty(2));
    scope.scaleTimeSpan(2.0f);
    EXPECT_TRUE(scope.takeDirty(2)) << "a zoom is news at once";
}

TEST_F(Waves, LinkedDisplayFollowsItsLink)
{
    history->setRates(192000.0f);
    PWave first(context(), 10389, spec(0.2f), names("", {}));
    WaveSpec second = spec(0.2f);
    second.link = &first;
    second.clientOffset = 1;
    PWave linked(context(), 10390, second, names("", {}));
    EXPECT_TRUE(linked.scaleTimeSpan(0.5f));
    EXPECT_FLOAT_EQ(first.timeSpan(), 0.1f);
    EXPECT_FLOAT_EQ(linked.timeSpan(), 0.1f);
    EXPECT_EQ(first.windowReady(), linked.windowReady());
    first.takeDirty(4);
    linked.takeDirty(3);
    EXPECT_FALSE(linked.takeDirty(3));
    EXPECT_FALSE(linked.takeDirty(30)) << "slot 30 plus the offset lies outside the slots";
    EXPECT_EQ(linked.displayMutex(30), nullptr);
}

TEST_F(Waves, WindowRequestsGrowTheRing)
{
    history->setRates(192000.0f);
    PWave scope(context(), 10252, spec(10.0f), names("", {}));
    const int32_t window = scope.sampleCount();
    EXPECT_EQ(window, 1920000);
    EXPECT_FALSE(scope.windowReady()) << "more than 0.1 s is never triggered";
    EXPECT_FALSE(scope.requestWindow(0, 0.0f, window));
    EXPECT_EQ(history->requiredLength(), window + 65536);
    int32_t counter = 0;
    history->syncClient(0);
    writeCounting(*history, counter, 16);
    history->syncClient(0);
    EXPECT_TRUE(scope.requestWindow(0, 0.0f, window));
    EXPECT_EQ(history->ringLength(), ((window + 65536 + 16) / 16) * 16 + 28672);
    PWave small(context(), 1, spec(0.025f), names("", {}));
    EXPECT_TRUE(small.windowReady());
}

} // namespace
