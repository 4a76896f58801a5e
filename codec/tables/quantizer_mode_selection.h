#pragma once

#include <array>

// The mode of the left and right channels for a bit rate in kbit/s, the same
// for both precisions: the number of these thresholds the rate reaches.
inline constexpr std::array<int, 7> kQuantizerModeThresholdsKbps{200, 264, 328, 424, 528, 616, 712};

constexpr int quantizerModeForBitRate(int bitRateKbps)
{
    int mode = 0;
    for (int threshold : kQuantizerModeThresholdsKbps)
        if (bitRateKbps >= threshold) ++mode;
    return mode;
}
