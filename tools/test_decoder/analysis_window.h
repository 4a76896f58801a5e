#pragma once

#include "tools/test_decoder/predictor_windows.h"

#include <algorithm>
#include <array>

namespace test_decoder {

// Copies the newest n values of the ring, oldest first, to the end of the
// analysis block b[0..length-1], zeros before them, and tapers them with row
// `row`: the first `taper` values by the rising half, the last `taper` by the
// falling half (rising factor first where both apply).
template <typename T, typename Ring>
void fillAnalysisBlock(T* b, int length, const Ring& ring, int n, int row, int taper)
{
    const auto& w = predictorWindows<T>()[row];
    std::fill(b, b + length - n, T(0));
    for (int j = 0; j < n; ++j) b[length - n + j] = ring.back(n - j);
    for (int j = 0; j < n; ++j) {
        if (j < taper) b[length - n + j] = b[length - n + j] * w[j];
        if (j >= n - taper) b[length - n + j] = b[length - n + j] * w[32 - n + j];
    }
}

// r[lag] = sum over t of b[t] b[t - lag], accumulated as `phases` partial sums
// by t modulo phases, each with t increasing, added in phase order; b must
// have zeros before it.
template <typename T, std::size_t Lags>
void autocorrelation(const T* b, int length, int phases, std::array<T, Lags>& r)
{
    for (int lag = 0; lag < static_cast<int>(Lags); ++lag) {
        T total = T(0);
        for (int phase = 0; phase < phases; ++phase) {
            T sum = T(0);
            for (int t = phase; t < length; t += phases) sum = sum + b[t] * b[t - lag];
            total = phase == 0 ? sum : total + sum;
        }
        r[lag] = total;
    }
}

} // namespace test_decoder
