#include "tools/latency_probe/marker_schedule.h"

#include <cmath>
#include <numbers>

namespace marker_schedule {

std::vector<uint64_t> centres(uint64_t length)
{
    std::vector<uint64_t> found;
    for (uint64_t start = kLead; start + kBurstLength <= length; start += kInterval)
        found.push_back(start + kBurstLength / 2);
    return found;
}

std::vector<float> stereoSignal(double seconds)
{
    const auto count = static_cast<uint64_t>(seconds * kSampleRate);
    std::vector<float> stereo(2 * count, 0.0f);
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (uint64_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const uint64_t inBurst = (i % kInterval) - kLead;
        if (i % kInterval >= kLead && inBurst < kBurstLength) {
            const double envelope = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(inBurst) / kBurstLength);
            stereo[2 * i] = static_cast<float>(kBurstAmplitude * envelope * std::sin(twoPi * kBurstHz * t));
        }
        stereo[2 * i + 1] = static_cast<float>(kRightAmplitude * std::sin(twoPi * kRightHz * t));
    }
    return stereo;
}

} // namespace marker_schedule
