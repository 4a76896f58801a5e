#pragma once

#include "codec/tables/quantizer_mode.h"

#include <array>
#include <cstdint>

// The constants from which every level table follows. Each geometricStart is
// the smallest n with n * (ratio - 1) >= 1: the first geometric step is never
// narrower than the unit steps below it.
struct QuantizerModeShape {
    std::int32_t geometricStart;
    double ratio;
};

inline constexpr std::array<QuantizerModeShape, kQuantizerModeCount> kQuantizerModeShapes{{
    {3, 1.42},
    {6, 1.175},
    {13, 1.0775},
    {29, 1.03475},
    {65, 1.0156},
    {144, 1.00698},
    {325, 1.003085},
    {748, 1.00133725},
}};

constexpr std::int32_t quantizerBitWidth(int mode) { return 5 + mode; }
constexpr std::int32_t quantizerLevelCount(int mode) { return std::int32_t{1} << quantizerBitWidth(mode); }
