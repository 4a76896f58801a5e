/*
 * Locates marker bursts in a decoded channel by scanning for a loud sample, checking that enough
 * loud neighbours surround it, and taking the energy-weighted mean index of that window. After a
 * hit the scan jumps past the window, so one burst yields one centre and the results come out in
 * ascending order.
 */
#include "tools/latency_probe/burst_finder.h"

#include "tools/latency_probe/marker_schedule.h"

#include <algorithm>
#include <cmath>

namespace latency_probe {

namespace {

constexpr double kThreshold = 0.1;
// A marker is a burst, not a click: a quarter of its window lies above the
// threshold. Samples beyond full scale are clicks too and stay out of the
// centre.
constexpr double kLoudestMarkerSample = 1.0;

struct Window {
    std::size_t first;
    std::size_t end;
};

std::size_t loudSamples(const std::vector<double>& channel, Window w)
{
    return static_cast<std::size_t>(std::count_if(channel.begin() + static_cast<std::ptrdiff_t>(w.first),
                                                  channel.begin() + static_cast<std::ptrdiff_t>(w.end),
                                                  [](double x) { return std::fabs(x) >= kThreshold; }));
}

double energyCentre(const std::vector<double>& channel, Window w)
{
    double energy = 0.0, moment = 0.0;
    for (std::size_t j = w.first; j < w.end; ++j) {
        if (std::fabs(channel[j]) > kLoudestMarkerSample) continue;
        const double e = channel[j] * channel[j];
        energy += e;
        moment += e * static_cast<double>(j);
    }
    return moment / energy;
}

} // namespace

std::vector<double> findBurstCentres(const std::vector<double>& channel, double codingRate)
{
    const double burstSeconds = static_cast<double>(marker_schedule::kBurstLength) / marker_schedule::kSampleRate;
    // One burst length in samples at the coding rate; the window spans one such length before the
    // trigger and two from it on.
    const auto before = static_cast<std::size_t>(burstSeconds * codingRate);
    const auto after = 2 * before;
    std::vector<double> centres;
    // These bounds keep the whole window inside the channel, so a trigger too close to either end
    // is not reported.
    for (std::size_t i = before; i + after < channel.size(); ++i) {
        if (std::fabs(channel[i]) < kThreshold) continue;
        const Window w{i - before, i + after};
        // The bound is a quarter of one burst length. A click that fails it advances the scan by a
        // single sample, so a burst right behind it can still be found.
        if (loudSamples(channel, w) < before / 4) continue;
        centres.push_back(energyCentre(channel, w));
        i += after;
    }
    return centres;
}

} // namespace latency_probe
