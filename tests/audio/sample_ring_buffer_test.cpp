/*
 * Exercises the counts, wrapping and log lines of SampleRingBuffer, and the overlap-add of
 * SlidingWindow, which is read through the same kind of positions. Read and write positions are
 * 64-bit sample counts that keep growing past the capacity; their difference is what is unread.
 * PositionedRing sets both directly, so a nearly full ring or one about to wrap needs no long run
 * of writes. Where log lines are checked, flushLog comes before the counting.
 */
#include "audio/demod/sliding_window.h"
#include "audio/sample_ring_buffer.h"
#include "audio/source_frame.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr uint32_t kBig = 192000;

// Gives the tests a ring whose positions start where a case needs them.
template <class Base>
struct PositionedRing : Base {
    using Base::Base;
    // Moves the positions only and leaves the array as it was, so samples declared unread here
    // hold whatever the slots held before.
    void placeAt(uint64_t readPosition, uint64_t unread)
    {
        this->readPosition_.store(readPosition);
        this->writePosition_.store(readPosition + unread);
    }
};

using FloatRing = PositionedRing<SampleRingBuffer<float, kBig>>;
using BigWindow = PositionedRing<SlidingWindow<kBig>>;
using PilotWindow = PositionedRing<SlidingWindow<4096>>;

// Consecutive values starting above zero make a shifted, repeated or zeroed sample visible. They
// are whole numbers small enough for float to hold exactly, so tests can compare with ==.
std::vector<float> ramp(uint32_t n, float start = 1.0f)
{
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

class RingTest : public ::testing::Test {
protected:
    // Declared before the ring, which is built with a pointer to this configuration and must be
    // destroyed first.
    CapturedConfig captured;
    std::unique_ptr<FloatRing> ring = std::make_unique<FloatRing>("MPXD.inputBuffer", &captured.config);
};

TEST(SourceFrameTest, DefaultRecordHasCompositeOne)
{
    const SourceFrame frame;
    EXPECT_EQ(frame.left, 0.0f);
    EXPECT_EQ(frame.rdsBaseband, 0.0f);
    // The one field checked here that does not start at zero: a record cleared to zero bytes is
    // not a default record.
    EXPECT_EQ(frame.composite, 1.0f);
}

TEST_F(RingTest, ReadsCountAndSlideAsRequested)
{
    struct Case {
        uint32_t unread, n, slide, expectCount, expectAdvance;
        const char* message;
    };
    // The read position advances by the smaller of slide and the count delivered: with 3000
    // unread, a slide of 3072 moves it by 3000. Only a short count is logged, not a slide cut down
    // to the count.
    const Case cases[] = {
        {0, 100, 100, 0, 0, "Buffer empty, but 100 samples requested @ MPXD.inputBuffer (reading 0 instead, sliding size 100)"},
        {5000, 4096, 3072, 4096, 3072, nullptr},
        {3000, 4096, 3072, 3000, 3000, // a short read advances by what was there
         "Buffer empty, but 4096 samples requested @ MPXD.inputBuffer (reading 3000 instead, sliding size 3072)"},
        {3072, 3072, 5000, 3072, 3072, nullptr}, // slide beyond the count
    };
    for (const Case& c : cases) {
        ring->placeAt(1000, c.unread);
        // The filler shows that read itself zeroes what it could not deliver, such as samples 3000
        // to 4095 of the third case.
        std::vector<float> out(c.n, -7.0f);
        captured.capture->clear();
        EXPECT_EQ(ring->read(out.data(), c.n, c.slide), c.expectCount);
        EXPECT_EQ(ring->readPosition(), 1000 + c.expectAdvance);
        for (uint32_t i = c.expectCount; i < c.n; ++i) ASSERT_EQ(out[i], 0.0f);
        captured.flushLog();
        // The general text and the exact one are each counted, so a second message with other
        // words would fail too.
        EXPECT_EQ(captured.capture->count("Buffer empty"), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(captured.capture->count(c.message), 1);
        }
    }
}

TEST_F(RingTest, OverlappingReadsRepeatTheTail)
{
    const auto in = ramp(8000);
    ring->write(in.data(), 8000);
    std::vector<float> first(4096), second(4096);
    ring->read(first.data(), 4096, 3072);
    ring->read(second.data(), 4096, 3072);
    // The second read starts 3072 samples on, so its first 1024 samples are the last 1024 of the
    // first read.
    EXPECT_TRUE(std::equal(first.begin() + 3072, first.end(), second.begin()));
    // The ramp starts at 1, so the sample at position 3072 is 3073.
    EXPECT_EQ(second[0], 3073.0f);
    EXPECT_EQ(ring->available(), 8000u - 6144u);
}

TEST_F(RingTest, WritesWhatFitsAndReportsTheRest)
{
    struct Case {
        uint32_t unread, n, expectStored;
        const char* message;
    };
    // The ring fills to its whole capacity, with no slot kept free: 500 free slots take 500 of
    // 1000 samples. Writing nothing is not an error and logs nothing.
    const Case cases[] = {
        {kBig - 500, 1000, 500, "Buffer too full: cannot write 1000 samples @ MPXD.inputBuffer (writing 500)"},
        {kBig, 10, 0, "Buffer too full: cannot write 10 samples @ MPXD.inputBuffer (writing 0)"},
        {0, 0, 0, nullptr},
        {10, 300, 300, nullptr},
    };
    for (const Case& c : cases) {
        ring->placeAt(77, c.unread);
        captured.capture->clear();
        const auto in = ramp(c.n);
        EXPECT_EQ(ring->write(in.data(), c.n), c.expectStored);
        EXPECT_EQ(ring->writePosition(), 77 + c.unread + c.expectStored);
        EXPECT_EQ(ring->readPosition(), 77u);
        captured.flushLog();
        EXPECT_EQ(captured.capture->count("Buffer too full"), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(captured.capture->count(c.message), 1);
        }
    }
}

TEST_F(RingTest, CopiesWrapAroundTheEndOfTheArray)
{
    // Also past 2^32: the slot follows the whole 64-bit position.
    for (uint64_t base : {uint64_t{kBig - 50}, uint64_t{kBig} * 22370 - 50}) {
        ring->placeAt(base, 0);
        const auto in = ramp(100);
        ring->write(in.data(), 100);
        std::vector<float> out(100);
        EXPECT_EQ(ring->read(out.data(), 100, 100), 100u);
        EXPECT_EQ(out, in);
    }
    ASSERT_GT(uint64_t{kBig} * 22370, uint64_t{1} << 32);
}

TEST_F(RingTest, AvailableTreatsAReadPositionAheadAsEmptyAndResetKeepsData)
{
    const auto in = ramp(10);
    ring->write(in.data(), 10);
    ring->placeAt(500, 0);
    EXPECT_EQ(ring->available(), 0u);
    ring->reset();
    EXPECT_EQ(ring->readPosition(), 0u);
    EXPECT_EQ(ring->writePosition(), 0u);
    EXPECT_EQ(ring->available(), 0u);
    ring->placeAt(0, 10); // the data written before the reset is still in place
    std::vector<float> out(10);
    ring->read(out.data(), 10, 10);
    EXPECT_EQ(out, in);
}

TEST_F(RingTest, DiscardUnreadReleasesEverythingPublished)
{
    const auto in = ramp(300);
    ring->write(in.data(), 300);
    ring->discardUnread();
    EXPECT_EQ(ring->available(), 0u);
    // The read position moves up to the write position; unlike reset, neither goes back to zero.
    EXPECT_EQ(ring->readPosition(), 300u);
}

TEST(SlidingWindowTest, TwoFramesOfOnesOverlapInTheMiddle)
{
    CapturedConfig captured;
    auto window = std::make_unique<BigWindow>("MPXD.leftReconstructionBuffer", &captured.config);
    // overlapAdd takes only a pointer, so the vector must hold a whole frame of 4096 samples.
    const std::vector<float> ones(4096, 1.0f);
    window->overlapAdd(ones.data());
    window->overlapAdd(ones.data());
    // Each frame adds 4096 samples but publishes 3072. The last 1024 stay unread-able until the
    // next frame has been added onto them, hence 2 * 3072 here.
    EXPECT_EQ(window->available(), 6144u);
    std::vector<float> out(6144);
    window->read(out.data(), 6144, 6144);
    for (uint32_t i = 0; i < 6144; ++i) ASSERT_EQ(out[i], (i >= 3072 && i < 4096) ? 2.0f : 1.0f) << i;
}

TEST(SlidingWindowTest, OverlapWrapsAtTheEndOfTheArray)
{
    CapturedConfig captured;
    auto window = std::make_unique<BigWindow>("MPXD.rdsReconstructionBuffer", &captured.config);
    const uint64_t start = kBig - 500; // the head's addition and the stored part both wrap
    window->placeAt(start, 0);
    const auto f1 = ramp(4096);
    // A start far from f1's values tells the two frames apart in the sum: sample 3072 is 3073 +
    // 10000 = 13073.
    const auto f2 = ramp(4096, 10000.0f);
    window->overlapAdd(f1.data());
    window->overlapAdd(f2.data());
    std::vector<float> out(6144);
    EXPECT_EQ(window->read(out.data(), 6144, 6144), 6144u);
    for (uint32_t i = 0; i < 6144; ++i) {
        // The head of f1 met zeros only where the fresh window held them.
        const float expect = i < 3072 ? f1[i] : i < 4096 ? f1[i] + f2[i - 3072] : f2[i - 3072];
        ASSERT_EQ(out[i], expect) << i;
    }
}

TEST(SlidingWindowTest, RefusesAFrameThatDoesNotFitWhole)
{
    CapturedConfig captured;
    auto big = std::make_unique<BigWindow>("MPXD.quadReconstructionBuffer", &captured.config);
    const std::vector<float> frame(4096, 1.0f);
    // Exactly 4096 free slots are enough. One fewer refuses the whole frame, although only 3072
    // samples would be published, because the tail needs room as well.
    big->placeAt(0, kBig - 4096);
    big->overlapAdd(frame.data());
    EXPECT_EQ(big->writePosition(), kBig - 4096 + 3072);
    big->placeAt(0, kBig - 4095);
    big->overlapAdd(frame.data());
    EXPECT_EQ(big->writePosition(), kBig - 4095);

    auto pilot = std::make_unique<PilotWindow>("MPXD.pilotReconstructionBuffer", &captured.config);
    pilot->overlapAdd(frame.data());
    // Keeps the write position at 3072 but leaves one sample unread, so 4095 of the 4096 slots are
    // free and the frame is refused. With that sample read, the next one fits.
    pilot->placeAt(3071, 1);
    pilot->overlapAdd(frame.data());
    EXPECT_EQ(pilot->writePosition(), 3072u);
    pilot->placeAt(3072, 0);
    pilot->overlapAdd(frame.data());
    EXPECT_EQ(pilot->writePosition(), 6144u);

    captured.flushLog();
    // Each window refused one frame, and the name in the message tells them apart.
    EXPECT_EQ(captured.capture->count("Buffer too full: cannot write 4096 samples in sliding window @ "
                                      "MPXD.quadReconstructionBuffer"),
              1);
    EXPECT_EQ(captured.capture->count("Buffer too full: cannot write 4096 samples in sliding window @ "
                                      "MPXD.pilotReconstructionBuffer"),
              1);
}

} // namespace
