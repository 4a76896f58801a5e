/*
 * Each update rebuilds the coefficients from the ring alone: taper the newest values into the
 * buffer, autocorrelate, then solve.
 */
#include "tools/test_decoder/quadrature_predictor.h"

#include "tools/test_decoder/analysis_window.h"
#include "tools/test_decoder/levinson.h"

namespace test_decoder {

namespace {

constexpr int kGuard = 16;

} // namespace

void DoubleQuadraturePredictor::update(const Ring& ring)
{
    constexpr int kLength = 64;
    const int e = static_cast<int>(std::min<uint32_t>(ring.count, kLength));
    // From 6 to 21 values the row follows the history, 3 to 10; any other length takes row 11.
    const int row = (e >= 6 && e <= 21) ? e / 2 : 11;
    double* b = buffer_.data() + kGuard;
    fillAnalysisBlock(b, kLength, ring, e, row, 16);
    std::array<double, kOrder + 1> r{};
    autocorrelation(b, kLength, 2, r);
    // The floor keeps the reciprocal of the error finite, so an all-zero history yields zero
    // coefficients instead of NaN.
    levinsonDurbin<double, kOrder>(r, 2.2250738585072014e-308, coefficients_);
}

void FloatQuadraturePredictor::update(const Ring& ring)
{
    constexpr int kLength = 32;
    const int e = static_cast<int>(std::min<uint32_t>(ring.count, kLength));
    float* b = buffer_.data() + kGuard;
    fillAnalysisBlock(b, kLength, ring, e, 4, 4);
    std::array<float, kOrder + 1> r{};
    autocorrelation(b, kLength, 4, r);
    levinsonDurbin<float, kOrder>(r, 0x1p-114f, coefficients_);
}

} // namespace test_decoder
