#pragma once

#include "web/graphs/column_pair_splatter.h"

#include <cstdint>

// Fills the gap between two successive waveform points: count sub-points,
// each one (dx, dy) on from the last in single precision, splatted one by one
// or, where the rounding of every sub-point is known in advance, a whole
// column's run of them at once with the identical result.
void fillWaveformGap(ColumnPairSplatter& raster, float px, float py, float dx, float dy, int32_t count);
