#pragma once

#include <vector>

namespace latency_probe {

// The centres of the marker bursts in a decoded channel at codingRate, as
// fractional sample indices: each burst is found where the channel first
// exceeds a tenth of full scale after a quiet stretch, and placed at the
// centre of its energy over a window around it that holds the whole burst.
// Isolated clicks (a few loud samples) are no markers and are passed over.
std::vector<double> findBurstCentres(const std::vector<double>& channel, double codingRate);

} // namespace latency_probe
