#pragma once

#include "codec/tables/nearest_level.h"
#include "codec/tables/quantizer_mode.h"

#include <cmath>
#include <cstdint>

// One quantised residual: its signed level index and the dequantised value.
template <typename T>
struct QuantizedResidual {
    int32_t index;
    T value;
};

// Rounds a scaled residual to a whole number, halves away from zero. A
// quotient beyond any level (or not a number, from non-finite input) is held
// to a magnitude that still saturates at the top level.
template <typename T>
int32_t roundedResidual(T quotient)
{
    constexpr T kBound = T(1 << 30);
    if (!(std::fabs(quotient) < kBound)) return std::isnan(quotient) ? 0 : (quotient < 0 ? -(1 << 30) : 1 << 30);
    // std::round without the library call: below the bound the conversion
    // truncates exactly, and the fraction left over is exact too (it keeps only
    // bits of the quotient), so comparing it with one half rounds as round does.
    // Without branches: which way a residual rounds cannot be predicted.
    const int32_t whole = static_cast<int32_t>(quotient);
    const T fraction = quotient - static_cast<T>(whole);
    return whole + static_cast<int32_t>(fraction >= T(0.5)) - static_cast<int32_t>(fraction <= T(-0.5));
}

// Quantises x - prediction with step s on a level table: the rounded quotient
// is mapped to the nearest level. Above the unit-step run the interval width
// becomes the spacing to the level below times s; the double-precision tables
// take that lower level rounded to single precision.
template <typename T>
QuantizedResidual<T> quantizeResidual(T x, T prediction, T s, const QuantizerMode<T>& mode, T& width)
{
    const int32_t q = roundedResidual((x - prediction) / s);
    const int32_t m = nearestLevelPosition(mode, static_cast<T>(q < 0 ? -q : q));
    const int32_t index = q < 0 ? -m : m;
    T factor = static_cast<T>(index);
    if (m > mode.geometricStart && m > 0) {
        factor = index < 0 ? -mode.levels[m] : mode.levels[m];
        const T lower = static_cast<T>(static_cast<float>(mode.levels[m - 1]));
        width = (mode.levels[m] - lower) * s;
    }
    return {index, factor * s};
}
