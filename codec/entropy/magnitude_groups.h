#pragma once

#include <array>
#include <cstdint>

// How the header of a coded array of stream formats 1 to 3 groups the
// magnitudes 0 to 254: single magnitudes up to a turnover that grows with the
// bit rate, then groups whose widths follow the Fibonacci rule. Encoder and
// receiver derive the same layout from the bit rate of the last keyframe.
struct MagnitudeGroups {
    static constexpr uint32_t kMaxGroups = 255;
    static constexpr uint32_t kMagnitudes = 255; // magnitudes 0 to 254 are grouped

    uint32_t count = 0;                      // groups that start below magnitude 255
    std::array<uint32_t, kMaxGroups> first{}; // first magnitude of each group
    std::array<uint32_t, kMaxGroups> width{}; // nominal width; the last group ends at 254

    static MagnitudeGroups forBitRate(int32_t bitRateKbps);

    // Magnitudes of group g that exist (the last group is cut at 254).
    uint32_t usedWidth(uint32_t g) const
    {
        const uint32_t end = first[g] + width[g];
        return (end > kMagnitudes ? kMagnitudes : end) - first[g];
    }
};
