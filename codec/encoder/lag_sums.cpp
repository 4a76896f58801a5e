/*
 * Computes 16 autocorrelation sums of a 128-sample block, advancing all lags together.
 */
#include "codec/encoder/lag_sums.h"

#include <algorithm>

// A reversed copy makes b[i - L] contiguous in L.
void lagSums128(const double* b, double (&r)[kDoubleLags])
{
    constexpr int n = 128;
    double reversed[n + kDoubleLags];
    for (int k = 0; k < n + kDoubleLags; ++k) reversed[k] = b[n - 1 - k];
    double acc[kDoubleLags] = {};
    for (int i = 0; i < n; ++i) {
        const double x = b[i];
        // y[L] is b[i - L]: for i = 5, L = 2 it is reversed[124] = b[3].
        const double* y = reversed + (n - 1 - i);
        for (int L = 0; L < kDoubleLags; ++L) acc[L] += x * y[L];
    }
    std::copy(acc, acc + kDoubleLags, r);
}
