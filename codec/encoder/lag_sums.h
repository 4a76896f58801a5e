#pragma once

// The autocorrelation of the double-precision main-channel predictor:
// r[L] = sum over i = 0..127 of b[i] b[i - L] for L = 0..15, each lag added in
// increasing i with one accumulator; b must have 15 zeros before it, which
// stand in for the places before the block (adding +0 leaves a sum unchanged).
//
// The bodies exist twice, compiled from one source (lag_sums.inc): for AVX2
// and for the baseline instruction set. They carry the lags side by side, so
// the vector width changes how many lags advance at once but never the order
// of any lag's additions: both variants give the same bits. The variant is
// chosen once, from the processor.
inline constexpr int kDoubleLags = 16;
inline constexpr int kDoubleOrder = kDoubleLags - 1;
inline constexpr int kLagBlockLength = 128;
// A block stored newest first: reversed[k] = b[127 - k] for k in 0..127,
// followed by the 15 zeros of the places before the block.
inline constexpr int kReversedBlockLength = kLagBlockLength + kDoubleLags;

using LagSums128 = void (*)(const double* b, double (&r)[kDoubleLags]);
// Adds b[i] b[i - L] for i in [from, to) onto r[L], each lag in increasing i,
// with the block given newest first.
using ReversedLagSums = void (*)(const double* reversed, int from, int to, double (&r)[kDoubleLags]);
// The Levinson-Durbin recursion of order 15 on r (as levinsonRecursion), and
// meanwhile the sums of places 0..126 of the next block (newest first in
// `next`, its place 127 not yet known) added onto nextSums. The two are
// independent, so the processor overlaps the recursion's long chain of
// dependent operations with the next block's additions.
using LevinsonWithNextSums = void (*)(const double (&r)[kDoubleLags], double (&a)[kDoubleLags][kDoubleLags],
                                      double floor, const double* next, double (&nextSums)[kDoubleLags]);

struct LagSumsVariant {
    LagSums128 sums128;
    ReversedLagSums reversedSums;
    LevinsonWithNextSums levinsonWithNextSums;
};

extern const LagSumsVariant kGenericLagSums;
extern const LagSumsVariant kAvx2LagSums;

// The variant for this processor.
const LagSumsVariant& selectedLagSums();

inline const LagSumsVariant& lagSums()
{
    static const LagSumsVariant& selected = selectedLagSums();
    return selected;
}
