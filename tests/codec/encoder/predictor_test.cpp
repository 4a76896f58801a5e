/*
 * Checks the linear prediction of the encoder stage by stage, from window tables to the clamped
 * result. A ReconstructionRing holds the past values; update() windows them into block() and
 * derives the coefficients, and predict() applies these to the ring, so update() comes first. The
 * ring also carries middle sums, a recompute flag and the last two predictions from sample to
 * sample. Tests that compare two predictors therefore give each its own copy of the ring. The last
 * test holds the compiled lag-sum variants to a plain loop, bit for bit.
 */
#include "codec/encoder/lag_sums.h"
#include "codec/encoder/levinson_recursion.h"
#include "codec/encoder/linear_predictor.h"
#include "codec/encoder/prediction_bounds.h"
#include "codec/encoder/predictor_windows.h"
#include "codec/encoder/quadrature_predictor.h"
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Row r starts with the rising half of a 2r-point Hamming window, ends with its mirror image and
// is 1.0 between. Row 2 thus begins 0.08, 0.77 and ends 0.77, 0.08; row 0 is all ones, and row 16
// is a whole 32-point window.
TEST(PredictorWindows, RowsFollowTheirHammingHalves)
{
    const auto& w = predictorWindowTable();
    for (double v : w[0]) EXPECT_EQ(v, 1.0);
    EXPECT_NEAR(w[1][0], 0.08, 1e-15);
    EXPECT_NEAR(w[1][31], 0.08, 1e-15);
    EXPECT_EQ(w[1][1], 1.0);
    EXPECT_NEAR(w[2][1], 0.77, 1e-15);
    EXPECT_NEAR(w[2][30], 0.77, 1e-15);
    for (int n = 0; n < 32; ++n)
        EXPECT_NEAR(w[16][n], 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / 31.0), 5e-16) << n;
    EXPECT_EQ(predictorWindows<float>()[16][5], static_cast<float>(w[16][5]));
    // Row 8 as the single-precision predictor states it, to six places.
    const double row8[] = {0.08, 0.119769, 0.232200, 0.397852, 0.588083, 0.770000, 0.912148, 0.989948};
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(w[8][j], row8[j], 5e-7) << j;
}

// Fills the caller's ring with count values of two mixed sines. The predictor returned has not
// analysed them yet, so the caller still has to run update().
template <typename T>
std::unique_ptr<LinearPredictor<T>> predictorWithHistory(ReconstructionRing<T>& ring, uint32_t count)
{
    auto predictor = std::make_unique<LinearPredictor<T>>();
    const uint32_t length = LinearPredictor<T>::N;
    for (uint32_t i = 0; i < count; ++i)
        ring.append(static_cast<T>(0.5 * std::sin(0.07 * i) + 0.2 * std::sin(0.31 * i + 1.0)), length);
    return predictor;
}

TEST(LinearPredictor, EmptyHistoryPredictsZero)
{
    ReconstructionRing<double> ring;
    LinearPredictor<double> predictor;
    predictor.update(ring);
    for (int k = 1; k <= 15; ++k) EXPECT_EQ(predictor.coefficients()[k], 0.0);
    EXPECT_EQ(predictor.predict(ring), 0.0);
}

TEST(LinearPredictor, TwentyValuesGetASymmetricTwentyPointWindow)
{
    ReconstructionRing<double> ring;
    auto predictor = predictorWithHistory(ring, 20);
    // Overwriting the stored values keeps the ring's count at 20 but makes the windowed block show
    // the bare window.
    for (uint32_t i = 0; i < 20; ++i) ring.values[i] = 1.0;
    predictor->update(ring);
    // The block is right-aligned: the newest value sits at 127, so 20 values begin at 108.
    const double* b = predictor->block() + (128 - 20);
    EXPECT_NEAR(b[0], 0.08, 1e-15);
    EXPECT_NEAR(b[19], 0.08, 1e-15);
    for (int j = 0; j < 10; ++j) EXPECT_NEAR(b[j], b[19 - j], 1e-15) << j;
    // Twenty values take row 10, its first ten entries and then its last ten, so place 10 reads
    // entry 32 - 20 + 10 = 22.
    EXPECT_EQ(b[10], predictorWindowTable()[10][22]);
}

TEST(LinearPredictor, FiveValuesTakeTwoEntriesOfRowSixteen)
{
    ReconstructionRing<double> ring;
    auto predictor = predictorWithHistory(ring, 5);
    for (uint32_t i = 0; i < 5; ++i) ring.values[i] = 1.0;
    predictor->update(ring);
    const auto& row = predictorWindowTable()[16];
    // With so few values the two tapers overlap, and each value gets both: entry j from the front
    // and entry 27 + j from the back, where 27 = 32 - 5. The factors are multiplied in the
    // predictor's order, as the comparison is exact.
    for (int j = 0; j < 5; ++j) EXPECT_EQ(predictor->block()[123 + j], 1.0 * row[j] * row[27 + j]) << j;
}

TEST(LinearPredictor, PredictsASmoothSignalAndClampsAtTheLimit)
{
    ReconstructionRing<double> ring;
    auto predictor = predictorWithHistory(ring, 300);
    predictor->update(ring);
    // The history ends at i = 299, so this is the true next value of the same formula.
    const double next = 0.5 * std::sin(0.07 * 300) + 0.2 * std::sin(0.31 * 300 + 1.0);
    EXPECT_NEAR(predictor->predict(ring), next, 5e-3);
    EXPECT_EQ(clampPrediction(1.5, 1.5), 1.5);
    EXPECT_EQ(clampPrediction(-1.5, 1.5), -1.5);
    EXPECT_EQ(clampPrediction(1.6, 1.5), 1.5);
}

TEST(LinearPredictor, SinglePrecisionFallbackOfLargePredictions)
{
    struct Case {
        float p, last, previous, expected;
    };
    // A magnitude of 3.0 passes, while 3.5 and more is replaced by the straight line through the
    // last two values, 2 * last - previous, held between 0 and last. So 0.5 after 0.7 gives 0.3;
    // 0.5 after 1.2 would give -0.2 and becomes 0; 0.5 after 0.2 would give 0.8 and becomes 0.5.
    const Case cases[] = {
        {3.0f, 0.5f, 0.7f, 3.0f},  {4.0f, 0.5f, 0.7f, 0.3f},    {-5.0f, 0.5f, 1.2f, 0.0f}, {3.5f, 0.5f, 0.2f, 0.5f},
        {3.5f, 1.0f, 0.5f, 1.0f},  {3.5f, 1.0f, 1.25f, 0.75f}, {-4.0f, 0.25f, 0.75f, 0.0f}, {3.5f, -1.0f, -0.5f, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(extrapolatedPrediction(c.p, c.last, c.previous), c.expected) << c.p << " " << c.last;
}

// An autocorrelation met on real music (a strongly correlated passage of the
// right channel): the order-9 reflection coefficient is far above one, the floored
// error then overflows the higher orders and the coefficients come out NaN.
// The prediction must still be a number within the limit, in both precisions.
TEST(LinearPredictor, RunawayRecursionPredictsTheUpperLimit)
{
    const float r[12] = {5.71452522f, 5.57419491f, 5.18103886f, 4.6022172f,   3.91331482f, 3.18129539f,
                         2.46474385f, 1.81655419f, 1.28046536f, 0.884312332f, 0.635498405f, 0.522557735f};
    LinearPredictor<float> predictor;
    // Writes straight into the predictor's matrix, bypassing update(), so that the coefficients
    // come from exactly these twelve lags.
    levinsonRecursion<float, 11>(r, predictor.matrix, MainPredictorShape<float>::kErrorFloor);
    EXPECT_TRUE(std::isnan(predictor.coefficients()[1]));

    ReconstructionRing<float> ring;
    for (uint32_t i = 0; i < 320; ++i) ring.append(static_cast<float>(0.3 * std::sin(0.02 * i)), 320);
    ring.lastPrediction = 0.25f;
    ring.previousPrediction = 0.2f;
    EXPECT_EQ(predictor.predict(ring), 1.5f);
    // predict() stores the limited value, not the NaN, and moves the former 0.25 to
    // previousPrediction, so the bad number does not stay in the ring.
    EXPECT_EQ(ring.lastPrediction, 1.5f);
    EXPECT_EQ(ring.previousPrediction, 0.25f);
    EXPECT_EQ(clampPrediction(std::numeric_limits<double>::quiet_NaN(), 1.5), 1.5);
}

// Carrying the middle sums must give the same coefficients as summing afresh,
// up to the rounding of the two orders.
TEST(LinearPredictor, CarriedMiddleSumsMatchAFreshWindow)
{
    ReconstructionRing<float> ring;
    auto carried = predictorWithHistory(ring, 320);
    carried->update(ring); // first full window: summed afresh
    EXPECT_FALSE(ring.recomputeMiddle);
    for (int step = 0; step < 50; ++step) {
        ring.append(static_cast<float>(0.3 * std::sin(0.05 * step)), 320);
        carried->update(ring);
    }
    // Copied after the 50 steps, so both predictors see the same history; only the flag makes the
    // reference sum the middle part anew.
    ReconstructionRing<float> fresh = ring;
    fresh.recomputeMiddle = true;
    LinearPredictor<float> reference;
    reference.update(fresh);
    for (int k = 1; k <= 11; ++k) EXPECT_NEAR(carried->coefficients()[k], reference.coefficients()[k], 2e-3) << k;
}

// With a full history each sample finishes sums that the previous sample
// prepared; a predictor that sums the same history afresh (from the same
// carried middle sums in single precision) must get the same bits.
template <typename T>
void expectCarriedEqualsAfresh()
{
    constexpr uint32_t N = LinearPredictor<T>::N;
    ReconstructionRing<T> ring;
    auto carried = std::make_unique<LinearPredictor<T>>();
    auto fresh = std::make_unique<LinearPredictor<T>>();
    // Three times N samples take the ring from empty through partly filled to full and wrapping,
    // so the switch to carried sums is covered as well.
    for (uint32_t i = 0; i < 3 * N; ++i) {
        // Copied before either update, since update() changes the ring's middle sums.
        ReconstructionRing<T> copy = ring;
        // Drops what the previous round prepared, which forces this predictor to sum the whole
        // block.
        fresh->clearAnalysis();
        fresh->update(copy);
        carried->update(ring);
        for (int k = 1; k <= LinearPredictor<T>::P; ++k)
            ASSERT_EQ(carried->coefficients()[k], fresh->coefficients()[k]) << "sample " << i << " coefficient " << k;
        for (int L = 0; L < 12; ++L) ASSERT_EQ(ring.middleSums[L], copy.middleSums[L]) << "sample " << i;
        // The new value goes in only after both updates, and the next round's copy picks it up.
        ring.append(static_cast<T>(0.4 * std::sin(0.05 * i) + 0.1 * std::sin(1.3 * i)), N);
    }
}

TEST(LinearPredictor, CarriedSumsEqualSumsAfresh)
{
    expectCarriedEqualsAfresh<double>();
    expectCarriedEqualsAfresh<float>();
}

TEST(QuadraturePredictor, EmptyHistoryAndTaperRows)
{
    ReconstructionRing<double> ring;
    QuadraturePredictor<double> predictor;
    predictor.update(ring);
    EXPECT_EQ(predictor.predict(ring), 0.0);
    // e = 6: row 3 on the oldest place.
    for (int i = 0; i < 6; ++i) ring.append(1.0, 64);
    predictor.update(ring);
    // Six values begin at 64 - 6 = 58. The oldest gets entry 0 from the front and entry 32 - 6 =
    // 26 from the back of row 3.
    EXPECT_EQ(predictor.block()[58], predictorWindowTable()[3][0] * predictorWindowTable()[3][26]);
    // e >= 22: row 11.
    for (int i = 0; i < 30; ++i) ring.append(1.0, 64);
    predictor.update(ring);
    // Now 36 values are held, so the oldest sits at 28. The row no longer grows with the count,
    // and at this length the closing taper does not reach the oldest value.
    EXPECT_EQ(predictor.block()[64 - 36], predictorWindowTable()[11][0]);
}

} // namespace

namespace {

// Every compiled variant of the lag sums gives exactly the plain sum in
// increasing position, lag by lag, on histories of every scale: whole, in
// pieces on the newest-first block, and beside the recursion, which itself
// stays that of levinsonRecursion.
TEST(LagSums, EveryVariantEqualsThePlainOrderedSum)
{
    std::vector<const LagSumsVariant*> variants{&kGenericLagSums};
    // The AVX2 variant may run only where the processor has these instructions; elsewhere the
    // generic one is checked alone.
    if (platform::cpuUseAvx2()) variants.push_back(&kAvx2LagSums);
    std::mt19937 random(12);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        // The 16 zeros ahead of b give places before the block's start that can be read and add
        // nothing to a sum.
        double buffer[16 + 128] = {};
        double* b = buffer + 16;
        // Scales run from 2^-30 to 2^9, and each comes up five times in the 200 trials.
        const double scale = std::ldexp(1.0, trial % 40 - 30);
        for (int i = 0; i < 128; ++i) b[i] = value(random) * scale;
        double reversed[kReversedBlockLength] = {};
        // Newest value first; whatever the array holds past 128 stays zero.
        for (int k = 0; k < 128; ++k) reversed[k] = b[127 - k];
        double plain[kDoubleLags], plainBeforeNewest[kDoubleLags];
        for (int L = 0; L < kDoubleLags; ++L) {
            // Floating-point sums depend on their order, so this loop from oldest to newest
            // defines the expected bits. plainBeforeNewest keeps the sum as it stood before the
            // product at place 127 was added.
            plain[L] = 0.0;
            for (int i = L; i < 128; ++i) {
                if (i == 127) plainBeforeNewest[L] = plain[L];
                plain[L] += b[i] * b[i - L];
            }
        }
        double expectedMatrix[kDoubleLags][kDoubleLags] = {};
        // The error floor is 2^-1022, the smallest normal double.
        levinsonRecursion<double, kDoubleOrder>(plain, expectedMatrix, 0x1p-1022);
        for (const LagSumsVariant* variant : variants) {
            double whole[kDoubleLags], pieces[kDoubleLags] = {}, beside[kDoubleLags] = {};
            variant->sums128(b, whole);
            variant->reversedSums(reversed, 0, 50, pieces);
            // Continues from the sums of the first call, so pieces must start at zero and the
            // split at 50 must not change a bit.
            variant->reversedSums(reversed, 50, 128, pieces);
            double matrix[kDoubleLags][kDoubleLags] = {};
            // Runs the recursion on plain while it gathers sums into beside. These leave out the
            // newest place, and the matrix must equal that of the separate recursion exactly.
            variant->levinsonWithNextSums(plain, matrix, 0x1p-1022, reversed, beside);
            for (int L = 0; L < kDoubleLags; ++L) {
                ASSERT_EQ(whole[L], plain[L]) << "trial " << trial << " lag " << L;
                ASSERT_EQ(pieces[L], plain[L]) << "trial " << trial << " lag " << L;
                ASSERT_EQ(beside[L], plainBeforeNewest[L]) << "trial " << trial << " lag " << L;
            }
            for (int m = 0; m < kDoubleLags; ++m)
                for (int j = 0; j < kDoubleLags; ++j) ASSERT_EQ(matrix[m][j], expectedMatrix[m][j]) << m << " " << j;
        }
    }
}

} // namespace
