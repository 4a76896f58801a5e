#pragma once

#include <algorithm>
#include <cmath>

// A single-precision prediction above 3 in magnitude is taken for a runaway of
// the recursion and replaced by the extrapolation of the two previous
// predictions, bounded by the last one and never of the opposite sign.
template <typename T>
T extrapolatedPrediction(T p, T last, T previous)
{
    if (!(std::fabs(p) > T(3))) return p;
    const T q = (last - previous) + last;
    if (last * q < 0) return 0;
    return std::fabs(q) > std::fabs(last) ? last : q;
}

// The limit is the first operand of the min on purpose: a recursion on a
// nearly singular autocorrelation can overflow its coefficients into
// infinities and NaN, and a NaN prediction must then come out as +limit (the
// min keeps its first operand unless the second compares lower), as a decoder
// clamping in this order computes it. Passed on, the NaN would poison the
// history and the carried lag sums until the next keyframe.
template <typename T>
T clampPrediction(T p, T limit)
{
    return std::max(std::min(limit, p), -limit);
}

// The clamped prediction of a ring whose coefficients weight the values one to
// P samples back, added from one sample back onwards; the single-precision
// instance applies the runaway fallback first and keeps the last two results.
template <typename T, typename Ring>
T boundedPrediction(T p, T limit, Ring& ring)
{
    if constexpr (sizeof(T) == sizeof(float)) {
        p = extrapolatedPrediction(p, ring.lastPrediction, ring.previousPrediction);
        ring.previousPrediction = ring.lastPrediction;
        p = clampPrediction(p, limit);
        ring.lastPrediction = p;
        return p;
    } else {
        return clampPrediction(p, limit);
    }
}
