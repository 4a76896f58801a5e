/*
 * Appends groups end to end, each starting where the previous one stops, until 254 is covered.
 */
#include "tools/test_decoder/magnitude_groups.h"

#include <algorithm>

namespace test_decoder {

std::vector<MagnitudeGroup> magnitudeGroups(int32_t bitRateKbps)
{
    constexpr int kLastMagnitude = 254;
    const int q = bitRateKbps > 0 ? bitRateKbps / 64 : 0;
    const int t = std::max(q - std::min(q, 2), 2);
    std::vector<MagnitudeGroup> groups;
    int previousWidth = 1; // w(-1)
    int width = 1;         // w(0)
    for (int g = 0, first = 0; first <= kLastMagnitude; ++g) {
        groups.push_back({first, width});
        first += width;
        // With t = 2 the widths run 1, 1, 1, 2, 3, 5, so groups start at 0, 1, 2, 3, 5, 8.
        const int next = g >= t ? previousWidth + width : width;
        previousWidth = width;
        width = next;
    }
    return groups;
}

} // namespace test_decoder
