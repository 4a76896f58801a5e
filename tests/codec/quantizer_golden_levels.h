/*
 * Declares the quoted quantizer levels and the check that compares mode tables with them, giving
 * one record for each level whose bits differ.
 */
#pragma once

#include "codec/tables/quantizer_mode.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

// Levels quoted as check values, each at (mode, position), compared bit for bit.
template <typename Level>
struct GoldenLevel {
    int mode;
    int position;
    Level value;
};

std::span<const GoldenLevel<double>> goldenDoubleLevels();
std::span<const GoldenLevel<float>> goldenFloatLevels();

struct LevelMismatch {
    int mode;
    int position;
    // Single-precision patterns occupy the low 32 bits.
    std::uint64_t expectedBits;
    std::uint64_t actualBits;
    bool operator==(const LevelMismatch&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LevelMismatch& m);

// The fixed extent makes the mode count part of the type; a view over a bare pointer must state
// it.
template <typename Level>
using ModeTables = std::span<const QuantizerMode<Level>, kQuantizerModeCount>;

std::vector<LevelMismatch> goldenMismatches(ModeTables<double> modes);
std::vector<LevelMismatch> goldenMismatches(ModeTables<float> modes);
