/*
 * Checks the quantizer's level tables against the quoted values, in double and in single
 * precision. It then turns the check around: tables built with plausible but wrong arithmetic go
 * through the same comparison and must be reported, which shows that the quoted values can tell
 * the methods apart. The last suite tests the shape of each table, such as its integer start,
 * growing gaps and top level, without any quoted values.
 */
#include "codec/tables/quantizer.h"
#include "codec/tables/quantizer_mode_shapes.h"
#include "quantizer_golden_levels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::IsEmpty;

// Goes on the heap because of its size: all modes share one type, whose array has to hold the 4096
// levels of mode 7.
template <typename Level>
std::unique_ptr<Quantizer<Level, 1>> build()
{
    return std::make_unique<Quantizer<Level, 1>>(nullptr);
}

TEST(QuantizerLevelsDouble, MatchQuotedCheckValues)
{
    EXPECT_THAT(goldenMismatches(build<double>()->modes), IsEmpty());
}

TEST(QuantizerLevelsFloat, MatchQuotedCheckValues)
{
    EXPECT_THAT(goldenMismatches(build<float>()->modes), IsEmpty());
}

// A float table must not accumulate rounding of its own: each level is computed in double and
// narrowed at the end.
TEST(QuantizerLevelsFloat, AreTheDoubleLevelsRoundedOnce)
{
    const auto wide = build<double>();
    const auto narrow = build<float>();
    for (int k = 0; k < kQuantizerModeCount; ++k) {
        const QuantizerMode<double>& w = wide->modes[k];
        const QuantizerMode<float>& n = narrow->modes[k];
        // Fatal checks, as the loop below indexes both tables by the wide one's level count.
        ASSERT_EQ(n.levelCount, w.levelCount);
        ASSERT_EQ(n.bitWidth, w.bitWidth);
        ASSERT_EQ(n.geometricStart, w.geometricStart);
        for (int i = 0; i < w.levelCount; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(n.levels[i]),
                      std::bit_cast<std::uint32_t>(static_cast<float>(w.levels[i])))
                << "mode " << k << " position " << i;
    }
}

// Ways of computing the geometric run that look equivalent to the chain but
// are not; the quoted values must catch each of them.
template <typename Level>
using GeometricRun = void (*)(Level* levels, int start, int count, double ratio);

// Rounds the power and one product instead of every step. At position 4 the power is the ratio
// itself, so it agrees with the chain; the difference shows from position 5.
void powerOfRatio(double* levels, int start, int count, double ratio)
{
    for (int i = start + 1; i < count; ++i) levels[i] = start * std::pow(ratio, i - start);
}

// Rounds only the stored copy and carries the extra bits on, which first changes a mode 0 level at
// position 11. This needs a long double wider than double; with equal widths it would be the chain
// itself.
void extendedPrecisionChain(double* levels, int start, int count, double ratio)
{
    long double level = start;
    for (int i = start + 1; i < count; ++i) {
        level *= ratio;
        levels[i] = static_cast<double>(level);
    }
}

// Narrowing the ratio spoils the very first product, hence position 4.
void singlePrecisionChain(float* levels, int start, int count, double ratio)
{
    const float narrowRatio = static_cast<float>(ratio);
    float level = static_cast<float>(start);
    for (int i = start + 1; i < count; ++i) {
        level *= narrowRatio;
        levels[i] = level;
    }
}

// The product is taken in double, but each step starts from a rounded level. Position 4 is still
// right because 3 is exact in float; position 5 starts from the rounded 4.26.
void chainFedFromRoundedLevels(float* levels, int start, int count, double ratio)
{
    float level = static_cast<float>(start);
    for (int i = start + 1; i < count; ++i) {
        level = static_cast<float>(level * ratio);
        levels[i] = level;
    }
}

// Everything but the run follows the real shapes, so a mismatch can come only from the arithmetic
// under test. In mode 0 the loop fills positions 0 to 3 and the run 4 to 31.
template <typename Level>
std::unique_ptr<QuantizerMode<Level>[]> buildWith(GeometricRun<Level> run)
{
    auto modes = std::make_unique<QuantizerMode<Level>[]>(kQuantizerModeCount);
    for (int k = 0; k < kQuantizerModeCount; ++k) {
        QuantizerMode<Level>& mode = modes[k];
        mode.levelCount = quantizerLevelCount(k);
        mode.bitWidth = quantizerBitWidth(k);
        mode.geometricStart = kQuantizerModeShapes[k].geometricStart;
        for (int i = 0; i <= mode.geometricStart; ++i) mode.levels[i] = static_cast<Level>(i);
        run(mode.levels, mode.geometricStart, mode.levelCount, kQuantizerModeShapes[k].ratio);
    }
    return modes;
}

template <typename Level>
struct WrongRun {
    const char* name;
    GeometricRun<Level> run;
    int firstCaughtPosition; // in mode 0
};

template <typename Level>
void expectCaught(const WrongRun<Level>& wrong)
{
    const auto modes = buildWith(wrong.run);
    const auto mismatches = goldenMismatches(ModeTables<Level>(modes.get(), kQuantizerModeCount));
    // Further mismatches are allowed, since an error in the chain usually carries on to later
    // positions.
    EXPECT_THAT(mismatches, Contains(AllOf(Field(&LevelMismatch::mode, 0),
                                           Field(&LevelMismatch::position, wrong.firstCaughtPosition))))
        << wrong.name;
}

TEST(QuantizerLevelsDouble, PowerOrWiderAccumulatorFailsTheCheckValues)
{
    const WrongRun<double> wrongRuns[] = {
        {"first * pow(ratio, i - first)", powerOfRatio, 5},
        {"80-bit running product", extendedPrecisionChain, 11},
    };
    for (const auto& wrong : wrongRuns) expectCaught(wrong);
}

TEST(QuantizerLevelsFloat, SinglePrecisionChainsFailTheCheckValues)
{
    const WrongRun<float> wrongRuns[] = {
        {"float product with a float ratio", singlePrecisionChain, 4},
        {"double product of the rounded float level", chainFedFromRoundedLevels, 5},
    };
    for (const auto& wrong : wrongRuns) expectCaught(wrong);
}

// Properties every reader of a table relies on, in both precisions.
template <typename Level>
class QuantizerModeInvariants : public ::testing::Test {};
using LevelTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(QuantizerModeInvariants, LevelTypes);

TYPED_TEST(QuantizerModeInvariants, HoldInEveryMode)
{
    const auto quantizer = build<TypeParam>();
    for (int k = 0; k < kQuantizerModeCount; ++k) {
        SCOPED_TRACE(k);
        const QuantizerMode<TypeParam>& mode = quantizer->modes[k];
        const double ratio = kQuantizerModeShapes[k].ratio;
        const int start = mode.geometricStart;
        EXPECT_EQ(mode.bitWidth, 5 + k);
        EXPECT_EQ(mode.levelCount, 1 << mode.bitWidth);
        // Together these two make start the smallest integer whose next geometric step is at least
        // 1. In mode 0, with a ratio of 1.42, 3 * 0.42 is 1.26 while 2 * 0.42 is only 0.84.
        EXPECT_GE(start * (ratio - 1), 1.0);
        EXPECT_LT((start - 1) * (ratio - 1), 1.0);
        // The equality below would accept -0.0 as zero.
        EXPECT_FALSE(std::signbit(mode.levels[0]));
        for (int i = 0; i <= start; ++i) ASSERT_EQ(mode.levels[i], static_cast<TypeParam>(i)) << i;
        // Starting from 1 also proves that the levels strictly increase.
        TypeParam previousGap = 1;
        for (int i = 1; i < mode.levelCount; ++i) {
            const TypeParam gap = mode.levels[i] - mode.levels[i - 1];
            ASSERT_GE(gap, previousGap) << i;
            previousGap = gap;
        }
        const double top = mode.levels[mode.levelCount - 1];
        EXPECT_LT(top, 65536.0);
        // One more level would pass 65536: mode 0 ends at about 55105, and times 1.42 that is
        // about 78250.
        EXPECT_GT(top * ratio, 65536.0);
    }
}

} // namespace
