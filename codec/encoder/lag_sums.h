#pragma once

// The autocorrelation of the double-precision main-channel predictor:
// r[L] = sum over i = 0..127 of b[i] b[i - L] for L = 0..15, each lag added in
// increasing i; b must have 15 zeros before it, which stand in for the places
// before the block (adding +0 leaves a sum unchanged). One body for every
// processor: it carries the lags side by side, which the compiler vectorises
// without changing any lag's order.
inline constexpr int kDoubleLags = 16;
void lagSums128(const double* b, double (&r)[kDoubleLags]);
