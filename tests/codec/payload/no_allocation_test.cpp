/*
 * Replaces the program's global operator new and delete with versions over malloc and free that
 * can count, then runs 50 blocks of keyframe writing, RDS coding and payload assembly and expects
 * a count of zero. The coders, buffers and input are built before the counting flag goes up. The
 * flag goes down again before the expectation, so that the test framework's own allocations stay
 * out of the count.
 */
#include "codec/entropy/entropy_coder.h"
#include "codec/payload/keyframe_writer.h"
#include "codec/payload/payload_assembler.h"
#include "codec/rds/rds_data_encoder.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Counts the allocations of the thread that asks for it, so that a test can
// show that the per-block work of the codec allocates nothing.
namespace {
thread_local bool countAllocations = false;
std::atomic<int> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations) ++allocations;
    // malloc may return null for a size of zero, which would look like a failure here, so an empty
    // request takes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class SilentEncoder : public KeyframeEncoder {
public:
    KeyframeEncoderKind keyframeKind() const override { return KeyframeEncoderKind::Float; }
    int32_t resetForKeyframe(uint8_t*, const KeyframeEncoderSettings&) override { return 9; }
};

TEST(CodecBlockWork, AllocatesNothingPerBlock)
{
    CoderFixture f;
    auto assembler = std::make_unique<PayloadAssembler>(&f.config);
    auto rds = std::make_unique<RdsDataEncoder>(&f.config);
    KeyframeWriter keyframes(&f.config, 320);
    SilentEncoder encoder;
    std::vector<SourceFrame> frames(2040);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i].rdsBaseband = float(std::sin(0.04 * double(i)));
    for (uint32_t i = 0; i < 3 * 4096; ++i) assembler->blockIndices()[i] = int32_t(i % 23) - 11;

    countAllocations = true;
    for (int block = 0; block < 50; ++block) {
        // Formats 0 to 3 take turns, so each one is run at least twelve times in the 50 blocks.
        const int32_t format = block % 4;
        const uint32_t k = keyframes.writeKeyframe(assembler->payload(), {format, 384, format == 3, format == 3, 32, 0},
                                                   {}, encoder, assembler->entropyCoder(),
                                                   assembler->legacyEntropyCoder());
        rds->setInputRate(192000);
        // The RDS bytes start two bytes after the keyframe's end, and buildPayload is then told
        // both lengths.
        const int32_t r = rds->encodeBlock(frames.data(), 2040, assembler->payload() + k + 2);
        assembler->buildPayload(408, k, uint32_t(r), false, keyframes.currentBitRate(), format);
    }
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
}

} // namespace
