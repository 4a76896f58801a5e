#pragma once

#include "platform/aligned_new.h"

#include <cstdint>

inline constexpr int kQuantizerModeCount = 8;
inline constexpr int kQuantizerLevelCapacity = 4096;

// One level table: the reconstruction magnitudes of a mode, in quantiser steps,
// strictly increasing. Every mode has the capacity of the largest one, so the
// tables lie at a fixed stride, and each starts on a cache line for the search.
template <typename Level>
struct alignas(kCacheLineAlignment) QuantizerMode {
    Level levels[kQuantizerLevelCapacity];
    std::int32_t levelCount;
    std::int32_t bitWidth;
    // Last position of the unit-step run: levels[i] == i up to and including it,
    // so a magnitude up to here is its own position and needs no look-up.
    std::int32_t geometricStart;
};
