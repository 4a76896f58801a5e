/*
 * Checks the sample ring, the reset and the memory alignment that Audio gives its subclasses.
 * RingBlock points the base's raw ring and block pointers at plain vectors and runs process(), so
 * a wrong copy or wrap shows up as a number in the wrong slot. The later tests go through the base
 * type to Tilt and OldSamples. Capacity, last index and block length are plain fields and have to
 * agree before process() runs.
 */
#include "audio/device/tilt.h"
#include "params/audio.h"
#include "params/old_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// A block that owns a ring of the given capacity and appends blocks of the given length.
class RingBlock : public Audio {
public:
    // The fill value -1 is never among the counted samples, so an unwritten slot cannot pass for a
    // stored one. The vector is not resized afterwards, which keeps the ring pointer valid.
    RingBlock(int32_t capacity, int32_t length) : storage_(static_cast<std::size_t>(capacity), -1.0f)
    {
        ringCapacity = capacity;
        ringLast = capacity - 1;
        blockLength = length;
        ring = storage_.data();
    }

    void append(const std::vector<float>& values)
    {
        // Just the address is handed over, so the values must live until process() returns; a
        // temporary argument does.
        block = values.data();
        process();
    }
    const std::vector<float>& stored() const { return storage_; }

private:
    std::vector<float> storage_;
};

std::vector<float> counting(int32_t from, int32_t count)
{
    // Whole numbers up to 2^24 are exact in a float and the largest here is 28671, so exact
    // comparison works.
    std::vector<float> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), static_cast<float>(from));
    return values;
}

TEST(AudioBase, DefaultsFollowTheirRelations)
{
    RingBlock audio(14338, 14336);
    const Audio defaults;
    EXPECT_EQ(defaults.fftSize, 1 << defaults.fftOrder);
    EXPECT_EQ(defaults.fftMask, defaults.fftSize - 1);
    EXPECT_EQ(defaults.halfSize, defaults.fftSize / 2);
    EXPECT_EQ(defaults.halfMask, defaults.halfSize - 1);
    EXPECT_EQ(defaults.blockLength, 2 * (defaults.fftSize - defaults.windowLength));
    EXPECT_EQ(defaults.hopLength, defaults.blockLength - 2 * defaults.windowLength);
    EXPECT_EQ(defaults.ringCapacity, defaults.blockLength + 2);
    EXPECT_EQ(defaults.ringLast, defaults.ringCapacity - 1);
    EXPECT_EQ(defaults.spanLength, 14272);
    EXPECT_EQ(defaults.writePos, 0);
    EXPECT_EQ(defaults.ring, nullptr);
    // Without a ring, or with nothing to append, process leaves everything alone.
    Audio empty;
    empty.process();
    EXPECT_EQ(empty.writePos, 0);
    // The ring and the block pointer are set here, which leaves the zero length as the reason to
    // append nothing.
    audio.blockLength = 0;
    audio.append(counting(0, 4));
    EXPECT_EQ(audio.writePos, 0);
}

TEST(AudioBase, AppendsAndWrapsAtTheRingEnd)
{
    struct Case {
        const char* what;
        int32_t capacity, length, blocks, writePos;
    };
    // The expected writePos is length * blocks modulo capacity: 3 blocks of 4 in a ring of 10 give
    // 12 % 10 = 2.
    const Case cases[] = {
        {"blocks that end exactly at the ring end", 12, 4, 3, 0},
        {"a block that wraps", 10, 4, 3, 2},
        {"the default sizes, one block", 14338, 14336, 1, 14336},
        {"the default sizes, two blocks", 14338, 14336, 2, 14334},
        {"a block longer than the ring", 6, 16, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingBlock audio(c.capacity, c.length);
        for (int32_t b = 0; b < c.blocks; ++b) audio.append(counting(b * c.length, c.length));
        EXPECT_EQ(audio.writePos, c.writePos);
        // The newest values lie just before writePos, the newest last.
        const int32_t total = c.length * c.blocks;
        for (int32_t back = 1; back <= std::min(total, c.capacity); ++back) {
            // Adding the capacity keeps the index from going negative: with writePos 2, capacity
            // 10 and back 3 it is 9, which holds 12 - 3 = 9.
            const int32_t index = (c.writePos - back + c.capacity) % c.capacity;
            ASSERT_EQ(audio.stored()[static_cast<std::size_t>(index)], static_cast<float>(total - back)) << back;
        }
    }
}

TEST(AudioBase, ResetClearsCountersButKeepsTheRing)
{
    RingBlock audio(10, 4);
    audio.append(counting(0, 4));
    audio.analysisCounts[0] = 3;
    audio.analysisCounts[1] = 4;
    audio.analysisPending = true;
    audio.analysisCount = 5;
    audio.blockCount = 6;
    audio.reset();
    EXPECT_EQ(audio.writePos, 4);
    EXPECT_EQ(audio.stored()[3], 3.0f);
    EXPECT_EQ(audio.analysisCounts[0], 0);
    EXPECT_EQ(audio.analysisCounts[1], 0);
    EXPECT_FALSE(audio.analysisPending);
    EXPECT_EQ(audio.analysisCount, 0);
    EXPECT_EQ(audio.blockCount, 6);
    EXPECT_EQ(audio.fftSize, 8192);
}

TEST(AudioBase, SubclassesLieOn64ByteBoundaries)
{
    static_assert(alignof(Tilt) == 64 && alignof(OldSamples) == 64);
    for (int i = 0; i < 4; ++i) {
        const std::unique_ptr<Audio> tilt = std::make_unique<Tilt>(192000.0f);
        const std::unique_ptr<Audio> history = std::make_unique<OldSamples>(false);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tilt.get()) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(history.get()) % 64, 0u);
    }
    // A Tilt held by value inside another object keeps the alignment too.
    struct Holder {
        // This byte moves the Tilt off offset 0, so the compiler has to pad up to its alignment.
        char before = 0;
        Tilt tilt{192000.0f};
    };
    const auto holder = std::make_unique<Holder>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&holder->tilt) % 64, 0u);
}

TEST(AudioBase, TiltKeepsItsOwnResetThroughTheBase)
{
    Tilt tilt(192000.0f);
    tilt.rc = 0.5f;
    tilt.strength = 0.5f;
    tilt.state[3] = 2.0;
    tilt.analysisCount = 7;
    Audio& base = tilt;
    // Tilt's override runs and restores its own fields. analysisCount stays 7, although the base's
    // reset would clear it.
    base.reset();
    EXPECT_EQ(tilt.rc, 5.0f);
    EXPECT_EQ(tilt.strength, 1.0f);
    EXPECT_EQ(tilt.state[3], 0.0);
    EXPECT_EQ(tilt.analysisCount, 7);
}

} // namespace
