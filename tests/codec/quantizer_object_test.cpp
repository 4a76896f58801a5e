/*
 * Tests the quantizer as an object: what its constructor stores, how its copies are aligned, and
 * how a shared pair is released. Copies built with one configuration are compared with a quantizer
 * built with another, to show that the address is kept but does not affect the tables. The release
 * tests watch destruction through logging deleters and through the use count of an outside owner.
 */
#include "codec/tables/quantizer.h"
#include "codec/tables/quantizer_pair.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Stands in for an encoder's configuration: the quantiser only stores the address.
TarvocomInstanceConfig* fakeConfig(int n)
{
    // Static slots give two distinct, suitably aligned addresses that stay valid; the tests
    // compare them and never read through them.
    static std::uint64_t slots[2];
    return reinterpret_cast<TarvocomInstanceConfig*>(&slots[n]);
}

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

// The codec's arrangement: one copy held by value inside a 64-byte aligned
// owner, built first, then the two shared copies.
template <typename Sample>
struct CodecQuantizers : AlignedNew {
    // Members are built in declaration order, whatever the initialiser list says, so byValue has
    // to stay declared ahead of shared.
    explicit CodecQuantizers(TarvocomInstanceConfig* config)
        : byValue(config), shared{std::shared_ptr<Quantizer<Sample, 1>>(new Quantizer<Sample, 1>(config)),
                                  std::shared_ptr<Quantizer<Sample, 1>>(new Quantizer<Sample, 1>(config))}
    {
    }
    Quantizer<Sample, 1> byValue;
    QuantizerPair<Sample> shared;
};

// Leaves out settings, which differs by design, and compares only the first levelCount entries of
// each mode, so array elements past the table's end do not matter.
template <typename Sample>
bool sameWrittenFields(const Quantizer<Sample, 1>& a, const Quantizer<Sample, 1>& b)
{
    if (bitsOf(a.stepScale) != bitsOf(b.stepScale) || bitsOf(a.stepFloor) != bitsOf(b.stepFloor)) return false;
    for (int k = 0; k < kQuantizerModeCount; ++k) {
        const QuantizerMode<Sample>& x = a.modes[k];
        const QuantizerMode<Sample>& y = b.modes[k];
        if (x.levelCount != y.levelCount || x.bitWidth != y.bitWidth || x.geometricStart != y.geometricStart)
            return false;
        if (std::memcmp(x.levels, y.levels, sizeof(Sample) * x.levelCount) != 0) return false;
    }
    return true;
}

bool onCacheLine(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

template <typename Sample>
class QuantizerObject : public ::testing::Test {};
using SampleTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(QuantizerObject, SampleTypes);

TYPED_TEST(QuantizerObject, CodecCopiesAreIdenticalAndAligned)
{
    const auto codec = std::make_unique<CodecQuantizers<TypeParam>>(fakeConfig(0));
    const auto other = std::make_unique<Quantizer<TypeParam, 1>>(fakeConfig(1));
    const Quantizer<TypeParam, 1>* copies[] = {&codec->byValue, codec->shared[0].get(), codec->shared[1].get()};
    for (const auto* q : copies) {
        EXPECT_EQ(q->settings, fakeConfig(0));
        EXPECT_TRUE(sameWrittenFields(*q, *other)) << "a different configuration must not change the tables";
        EXPECT_TRUE(onCacheLine(q));
        for (const auto& mode : q->modes) EXPECT_TRUE(onCacheLine(mode.levels));
    }
}

TEST(QuantizerObject, StepLimitsAfterConstruction)
{
    const auto wide = std::make_unique<Quantizer<double, 1>>(nullptr);
    EXPECT_EQ(wide->settings, nullptr);
    // As numbers, the bit patterns here and in the float half are 100000 and 2 to the power -15,
    // both exact in either precision.
    EXPECT_EQ(bitsOf(wide->stepScale), 0x40F86A0000000000u);
    EXPECT_EQ(bitsOf(wide->stepFloor), 0x3F00000000000000u);
    const auto narrow = std::make_unique<Quantizer<float, 1>>(nullptr);
    EXPECT_EQ(narrow->settings, nullptr);
    EXPECT_EQ(bitsOf(narrow->stepScale), 0x47C35000u);
    EXPECT_EQ(bitsOf(narrow->stepFloor), 0x38000000u);
}

TYPED_TEST(QuantizerObject, PairReleaseDropsRightThenLeft)
{
    using Q = Quantizer<TypeParam, 1>;
    // Declared before the pair because the deleters write to it and must not outlive it.
    std::vector<int> destroyed;
    auto tracked = [&](int slot) {
        return std::shared_ptr<Q>(new Q(nullptr), [&destroyed, slot](Q* q) {
            destroyed.push_back(slot);
            delete q;
        });
    };
    // The pair holds the only references, so each reset destroys its quantizer at once and the log
    // shows the order of release.
    QuantizerPair<TypeParam> pair{tracked(0), tracked(1)};
    releaseQuantizerPair(pair);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0}));
    EXPECT_EQ(pair[0], nullptr);
    EXPECT_EQ(pair[1], nullptr);
}

TYPED_TEST(QuantizerObject, PairReleaseLeavesOtherOwnersAndEmptySlotsAlone)
{
    // Default-constructed slots are null, and releasing them must simply leave them so.
    QuantizerPair<TypeParam> empty;
    releaseQuantizerPair(empty);
    EXPECT_EQ(empty[0], nullptr);

    auto kept = std::make_shared<Quantizer<TypeParam, 1>>(nullptr);
    QuantizerPair<TypeParam> pair{kept, nullptr};
    releaseQuantizerPair(pair);
    EXPECT_EQ(pair[0], nullptr);
    // The count falls from 2 to 1: the release gives up the pair's reference only, and the tables
    // remain readable through kept.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept->modes[7].levelCount, 4096);
}

} // namespace
