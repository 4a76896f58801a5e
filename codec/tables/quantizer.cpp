#include "codec/tables/quantizer.h"

#include "codec/tables/quantizer_mode_shapes.h"

namespace {

// The levels are part of what a coded index means, so every bit counts: each
// geometric level is its stored double predecessor times the ratio, one rounded
// double multiplication per step. A power, a wider accumulator or a chain in
// single precision all give other last bits. A single-precision table stores
// each double of the same chain rounded once and never feeds it back.
template <typename Level>
void fillMode(QuantizerMode<Level>& mode, int k)
{
    const QuantizerModeShape& shape = kQuantizerModeShapes[k];
    mode.levelCount = quantizerLevelCount(k);
    mode.bitWidth = quantizerBitWidth(k);
    mode.geometricStart = shape.geometricStart;
    for (int i = 0; i <= shape.geometricStart; ++i) mode.levels[i] = static_cast<Level>(i);
    double level = shape.geometricStart;
    for (int i = shape.geometricStart + 1; i < mode.levelCount; ++i) {
        level *= shape.ratio;
        mode.levels[i] = static_cast<Level>(level);
    }
}

} // namespace

template <typename Sample>
Quantizer<Sample, 1>::Quantizer(TarvocomInstanceConfig* config) noexcept
    : settings(config), stepScale(static_cast<Sample>(kQuantizerStepScale)),
      stepFloor(static_cast<Sample>(kQuantizerStepFloor))
{
    for (int k = 0; k < kQuantizerModeCount; ++k) fillMode(modes[k], k);
}

template struct Quantizer<double, 1>;
template struct Quantizer<float, 1>;
