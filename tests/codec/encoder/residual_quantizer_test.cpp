/*
 * Checks the two steps of residual quantization: roundedResidual turns a quotient into a bounded
 * integer, and quantizeResidual turns a residual and a step into a signed level index, the value
 * it stands for and an updated interval width. The mode tables come from a Quantizer built for the
 * test.
 */
#include "codec/encoder/residual_quantizer.h"
#include "codec/tables/quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

TEST(ResidualQuantizer, RoundsHalvesAwayFromZero)
{
    const std::pair<double, int32_t> cases[] = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {0.49, 0}, {-0.0, 0},
                                                {1e40, 1 << 30}, {-1e40, -(1 << 30)}};
    for (const auto& [quotient, expected] : cases) EXPECT_EQ(roundedResidual(quotient), expected) << quotient;
}

// Below the bound the rounding is exactly std::round, in both precisions,
// next to every half and at every scale up to the bound.
template <typename T>
void expectStdRound()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<T> unit(T(-1), T(1));
    for (int i = 0; i < 200000; ++i) {
        // The exponent runs from 0 to 30, which spreads the samples over the scales up to the
        // bound of 2^30.
        const T base = std::ldexp(unit(random), i % 31);
        const T half = std::trunc(base) + std::copysign(T(0.5), base);
        // half is never zero, so 2 * half lies further from zero and the two nextafter calls give
        // the neighbours on both sides of the tie.
        for (const T q : {base, half, std::nextafter(half, T(0)), std::nextafter(half, T(2) * half)}) {
            // From 2^30 on the result is held at the bound, as the 1e40 case shows, and no longer
            // matches std::round.
            if (std::fabs(q) < T(1 << 30)) {
                ASSERT_EQ(roundedResidual(q), static_cast<int32_t>(std::round(q))) << q;
            }
        }
    }
}

TEST(ResidualQuantizer, RoundsAsStdRound)
{
    expectStdRound<float>();
    expectStdRound<double>();
}

TEST(ResidualQuantizer, ModeZeroPositionsAndIntervals)
{
    const auto quantizer = std::make_unique<Quantizer<double, 1>>(nullptr);
    const QuantizerMode<double>& mode = quantizer->modes[0];
    const std::pair<double, int32_t> cases[] = {{4, 4},  {5, 4},  {6, 5},  {7, 5},     {8, 6},      {10, 6},
                                                {11, 7}, {12, 7}, {-9, -6}, {55105, 31}, {1e6, 31}};
    for (const auto& [residual, index] : cases) {
        // quantizeResidual takes the width by reference and may change it, so it is reset for each
        // case.
        double width = 1.0;
        const auto q = quantizeResidual(residual, 0.0, 1.0, mode, width);
        EXPECT_EQ(q.index, index) << residual;
        // The table holds magnitudes only; a negative index such as -6 stands for -levels[6].
        EXPECT_EQ(q.value, index < 0 ? -mode.levels[-index] : mode.levels[index]) << residual;
    }
    double width = 2.0;
    const auto small = quantizeResidual(3.0, 0.0, 2.0, mode, width);
    EXPECT_EQ(small.index, 2); // 1.5 rounds to 2, in the unit-step run
    EXPECT_EQ(small.value, 4.0);
    EXPECT_EQ(width, 2.0);
    width = 1.0;
    quantizeResidual(6.0, 0.0, 1.0, mode, width);
    EXPECT_EQ(width, 1.789199771118163); // the lower level rounded to single precision first
}

TEST(ResidualQuantizer, SinglePrecisionTieGoesUp)
{
    const auto quantizer = std::make_unique<Quantizer<float, 1>>(nullptr);
    float width = 1.0f;
    // The residual lies on a tie in float arithmetic, and the higher index has to win.
    EXPECT_EQ(quantizeResidual(50711.0f, 0.0f, 1.0f, quantizer->modes[6], width).index, 1965);
}

} // namespace
