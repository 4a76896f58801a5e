#pragma once

// The autocorrelation of the double-precision main-channel predictor:
// r[L] = sum over i = 0..127 of b[i] b[i - L] for L = 0..15, each lag added in
// increasing i with one accumulator; b must have 15 zeros before it, which
// stand in for the places before the block (adding +0 leaves a sum unchanged).
//
// The body exists twice, compiled from one source (lag_sums.inc): for AVX2 and
// for the baseline instruction set. It carries the lags side by side, so the
// vector width changes how many lags advance at once but never the order of
// any lag's additions: both variants give the same bits. The variant is chosen
// once, from the processor.
inline constexpr int kDoubleLags = 16;
using LagSums128 = void (*)(const double* b, double (&r)[kDoubleLags]);

void genericLagSums128(const double* b, double (&r)[kDoubleLags]);
void avx2LagSums128(const double* b, double (&r)[kDoubleLags]);

// The variant for this processor.
LagSums128 selectedLagSums128();

inline void lagSums128(const double* b, double (&r)[kDoubleLags])
{
    static const LagSums128 selected = selectedLagSums128();
    selected(b, r);
}
