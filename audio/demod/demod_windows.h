#pragma once

#include <cstdint>

inline constexpr uint32_t kDemodFrameLength = 4096;  // samples per frame
inline constexpr uint32_t kDemodHop = 3072;          // new samples per frame
inline constexpr uint32_t kDemodOverlap = kDemodFrameLength - kDemodHop;
inline constexpr uint32_t kDemodWorkLength = 4128;   // a frame or a packed spectrum, with slack

// The two frame windows. Only their first and last 1024 entries are ever
// applied: the analysis window before the forward transform, the synthesis
// window before the overlap-add. Together they weight each frame edge by an
// overall window W with W[i] + W[i + 3072] = 1, so overlapping frames add up
// to whatever the processing between the windows leaves unchanged.
struct DemodWindows {
    DemodWindows();

    alignas(64) float analysisWindow[kDemodFrameLength] = {};
    alignas(64) float synthesisWindow[kDemodFrameLength] = {};
};
