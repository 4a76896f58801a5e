#include "tools/latency_probe/burst_finder.h"

#include "tools/latency_probe/marker_schedule.h"

#include <algorithm>
#include <cmath>

namespace latency_probe {

namespace {

constexpr double kThreshold = 0.1;

} // namespace

std::vector<double> findBurstCentres(const std::vector<double>& channel, double codingRate)
{
    const double burstSeconds = static_cast<double>(marker_schedule::kBurstLength) / marker_schedule::kSampleRate;
    const auto before = static_cast<std::size_t>(burstSeconds * codingRate);
    const auto after = 2 * before;
    std::vector<double> centres;
    for (std::size_t i = before; i + after < channel.size(); ++i) {
        if (std::fabs(channel[i]) < kThreshold) continue;
        double energy = 0.0, moment = 0.0;
        for (std::size_t j = i - before; j < i + after; ++j) {
            const double e = channel[j] * channel[j];
            energy += e;
            moment += e * static_cast<double>(j);
        }
        centres.push_back(moment / energy);
        i += after;
    }
    return centres;
}

} // namespace latency_probe
