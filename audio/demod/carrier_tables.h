#pragma once

#include <cstdint>

// The carriers at one, two and three times a pilot phase t, for the angle
// t = 2 pi i / 4096 of entry i. One entry is one 16-byte vector, so the
// interpolation between two neighbouring entries is one vector step.
struct CarrierEntry {
    float sin1;  // sin t
    float sin2;  // sin 2t, the 38 kHz carrier of the stereo difference
    float sin3;  // sin 3t, the 57 kHz carrier in phase
    float cos2;  // cos 2t, the 38 kHz carrier in quadrature
};

inline constexpr uint32_t kCarrierSteps = 4096;           // table steps per pilot cycle
inline constexpr uint32_t kCarrierEntries = kCarrierSteps + 2; // one cycle, and two more for interpolation

// Built once; a frame needs no trigonometry for its carriers. The cosines are
// sines of shifted arguments, computed in double precision and rounded to float.
struct CarrierTables {
    CarrierTables();

    alignas(64) CarrierEntry carrierTable[kCarrierEntries] = {};
    alignas(64) float cos3Table[kCarrierEntries] = {};  // cos 3t, the 57 kHz carrier in quadrature
};
