#pragma once

#include "audio/demod/demod_windows.h"

#include <cstdint>

// A zero-phase band filter applied to a packed 4096-point spectrum: gain 1
// between two edges, geometric skirts outside them, 0 beyond the point where a
// skirt falls under 2^-19. Floats 2k and 2k + 1 (bin k) carry the same gain.
// The three indices let an application multiply only the skirts and clear the
// stop band with a fill; they are multiples of 8 floats, always rounded to
// widen the multiplied stretches, so the stretches start on whole vectors.
struct BandMask {
    BandMask(int32_t low, int32_t high, int32_t skirt);

    // Rebuilds the gains and the indices for a sample rate.
    void build(uint32_t sampleRate);

    // Multiplies a spectrum by the mask in place: floats 0..lowEnd and
    // highStart..highEnd by their gains, floats highEnd..4096 cleared. The
    // floats between the stretches (gain 1) and float 4097 are not touched.
    void apply(float* spectrum) const;

    int32_t lowHz;
    int32_t highHz;
    int32_t skirtHz;
    uint32_t rate = 0;  // 0 until the first build
    alignas(64) float gains[kDemodWorkLength] = {};
    int32_t lowEnd = 0;     // last float of the low stretch
    int32_t highStart = 0;  // first float of the high stretch
    int32_t highEnd = 0;    // last float of the high stretch; cleared from here to 4096
};

// The quadrature scale of the pilot loop for a sample rate:
// 1 / (2 sin(2 pi 19000 / rate)), in single precision.
float pilotQuadratureScale(uint32_t sampleRate);
