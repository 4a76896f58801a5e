#include "tools/test_decoder/main_predictor.h"

#include "tools/test_decoder/analysis_window.h"
#include "tools/test_decoder/levinson.h"

#include <algorithm>

namespace test_decoder {

namespace {

constexpr int kGuard = 16;

} // namespace

void DoubleMainPredictor::update(const Ring& ring)
{
    constexpr int kLength = 128;
    const int n = static_cast<int>(std::min<uint32_t>(ring.count, kLength));
    const int row = (n >= 32 || n < 16) ? 16 : n / 2;
    double* b = buffer_.data() + kGuard;
    fillAnalysisBlock(b, kLength, ring, n, row, 16);
    std::array<double, kOrder + 1> r{};
    autocorrelation(b, kLength, 1, r);
    levinsonDurbin<double, kOrder>(r, 2.2250738585072014e-308, coefficients_);
}

void FloatMainPredictor::update(const Ring& ring)
{
    constexpr int kLength = 320;
    const int n = static_cast<int>(std::min<uint32_t>(ring.count, kLength));
    recomputeMiddle_ = recomputeMiddle_ || n < kLength;
    float* b = buffer_.data() + kGuard;
    // Only the tapered edges and the places the middle sums are carried by
    // change between two full windows, but refilling all gives the same values.
    fillAnalysisBlock(b, kLength, ring, n, 8, 8);
    std::array<float, kOrder + 1> r{};
    if (n < kLength) {
        autocorrelation(b, kLength, 1, r);
        recomputeMiddle_ = true;
    } else {
        fullWindow(r);
    }
    levinsonDurbin<float, kOrder>(r, 0x1p-114f, coefficients_);
}

// A full window carries the untapered middle of each lag's sum from sample to
// sample (in double, so it does not drift) and adds the two edges afresh.
void FloatMainPredictor::fullWindow(std::array<float, kOrder + 1>& r)
{
    const float* b = buffer_.data() + kGuard; // b[-16..-1] are the zero guard
    for (int lag = 0; lag <= kOrder; ++lag) {
        const int g = lag / 4;
        const int d = lag % 4;
        double middle = middleSums_[lag];
        if (recomputeMiddle_) {
            float sum = 0.0f;
            for (int i = 4 * g + 12; i <= 307; ++i) sum = sum + b[i] * b[i - lag];
            middle = sum;
        }
        float edge = 0.0f;
        for (int i = 4 * g; i <= 4 * g + 11; ++i) edge = edge + b[i] * b[i - lag];
        for (int i = 308; i <= 319; ++i) edge = edge + b[i] * b[i - lag];
        r[lag] = static_cast<float>(middle) + edge;
        const float shift = b[308] * b[308 - lag] - b[12 - d] * b[12 - d + lag];
        middleSums_[lag] = middle + static_cast<double>(shift);
    }
    recomputeMiddle_ = false;
}

} // namespace test_decoder
