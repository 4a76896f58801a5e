#pragma once

#include "codec/tables/quantizer_mode.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"

class TarvocomInstanceConfig;

inline constexpr double kQuantizerStepScale = 100000.0;
inline constexpr double kQuantizerStepFloor = 0x1p-15;

template <typename Sample, int TableSet>
struct Quantizer;

// The eight level tables of one encoder channel with its step limits. The
// tables are fixed at construction; the encoder reads every field directly and
// rewrites only stepScale and stepFloor of its shared copies at a keyframe.
// Single-precision levels are the double-precision levels rounded once.
template <typename Sample>
struct alignas(kCacheLineAlignment) Quantizer<Sample, 1> : AlignedNew, NonCopyable {
    explicit Quantizer(TarvocomInstanceConfig* config) noexcept;

    TarvocomInstanceConfig* settings; // kept for the owning encoder, never read through
    Sample stepScale;
    QuantizerMode<Sample> modes[kQuantizerModeCount];
    Sample stepFloor;
};

extern template struct Quantizer<double, 1>;
extern template struct Quantizer<float, 1>;
