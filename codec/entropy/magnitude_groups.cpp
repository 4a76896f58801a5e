/*
 * Lays out groups from magnitude 0 upwards until their widths cover 0 to 254.
 */
#include "codec/entropy/magnitude_groups.h"

#include <algorithm>

MagnitudeGroups MagnitudeGroups::forBitRate(int32_t bitRateKbps)
{
    const uint32_t q = bitRateKbps > 0 ? uint32_t(bitRateKbps) / 64 : 0;
    const uint32_t turnover = std::max<uint32_t>(q - std::min<uint32_t>(q, 2), 2);

    MagnitudeGroups groups;
    uint32_t previousWidth = 1; // w(-1)
    uint32_t width = 1;         // w(0)
    uint32_t magnitude = 0;
    for (uint32_t g = 0; g < kMaxGroups && magnitude < kMagnitudes; ++g) {
        groups.first[g] = magnitude;
        groups.width[g] = width;
        groups.count = g + 1;
        magnitude += width;
        // At 128 kbps the turnover is 2: widths run 1, 1, 1, 2, 3, 5 and the groups start at 0, 1,
        // 2, 3, 5, 8.
        const uint32_t next = g >= turnover ? previousWidth + width : width;
        previousWidth = width;
        width = next;
    }
    return groups;
}
