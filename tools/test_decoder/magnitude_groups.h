#pragma once

#include <cstdint>
#include <vector>

namespace test_decoder {

// One group of index magnitudes that a coded array's header counts together.
struct MagnitudeGroup {
    int first = 0;
    int width = 0; // nominal width; the last group ends at 254 whatever its width
};

// The groups of a bit rate: single magnitudes 0 to T, then widths growing like
// Fibonacci numbers, up to magnitude 254.
std::vector<MagnitudeGroup> magnitudeGroups(int32_t bitRateKbps);

} // namespace test_decoder
