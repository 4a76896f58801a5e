#pragma once

#include <cstdint>

// The 16-bit pilot phase of a block payload: the pilot phase of the block's
// last frame as a fraction of a cycle (a negative phase taken plus one), times
// 65536 in single precision, truncated, its low 16 bits, most significant
// byte first. A phase of exactly 1.0 goes out as 0.
inline void writePilotPhase(uint8_t* out, float phase)
{
    if (phase < 0.0f) phase += 1.0f;
    const uint32_t field = uint32_t(int64_t(phase * 65536.0f)) & 0xFFFFu;
    out[0] = uint8_t(field >> 8);
    out[1] = uint8_t(field);
}
