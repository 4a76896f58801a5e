#pragma once

#include "codec/tables/quantizer_mode.h"

#include <cstdint>

// Position of the level nearest to a whole magnitude (>= 0) in one mode; a tie
// goes to the higher position. Positions up to geometricStart equal their
// levels, and above it the levels strictly increase, so a bisection between
// geometricStart and the top finds the pair around the magnitude. Nothing at or
// beyond levelCount is read.
template <typename Level>
std::int32_t nearestLevelPosition(const QuantizerMode<Level>& mode, Level magnitude)
{
    const std::int32_t top = mode.levelCount - 1;
    if (magnitude >= mode.levels[top]) return top;
    if (magnitude <= static_cast<Level>(mode.geometricStart)) return static_cast<std::int32_t>(magnitude);
    std::int32_t lo = mode.geometricStart;
    std::int32_t hi = top;
    while (hi - lo > 1) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (mode.levels[mid] >= magnitude)
            hi = mid;
        else
            lo = mid;
    }
    return mode.levels[hi] - magnitude > magnitude - mode.levels[lo] ? lo : hi;
}
