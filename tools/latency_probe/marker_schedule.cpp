/*
 * Lays out the marker bursts and builds the stereo signal that holds them. centres and
 * stereoSignal place bursts by the same constants, so a change to one must be matched in the
 * other. loopLength supplies a length that loops whole.
 */
#include "tools/latency_probe/marker_schedule.h"

#include "tools/composite_generator/rds_groups.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace marker_schedule {

std::vector<uint64_t> centres(uint64_t length)
{
    std::vector<uint64_t> found;
    // A length of 192000 gives 25920 and 121920.
    for (uint64_t start = kLead; start + kBurstLength <= length; start += kInterval)
        found.push_back(start + kBurstLength / 2);
    return found;
}

uint64_t loopLength(double seconds)
{
    const uint64_t loop = rdsLoopSamples(rdsSeamlessLoopBits(rdsGroupCycle(RdsStation{})));
    const auto wanted = static_cast<uint64_t>(seconds * kSampleRate);
    // Rounds up: one sample more than a loop gives two loops.
    return (wanted + loop - 1) / loop * loop;
}

std::vector<float> stereoSignal(uint64_t length)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // A length of 100000 gives 229.17, hence 229 cycles.
    const double cycles = std::max(1.0, std::round(kRightHz * static_cast<double>(length) / kSampleRate));
    const double rightStep = twoPi * cycles / static_cast<double>(length);
    std::vector<float> stereo(2 * length, 0.0f);
    for (uint64_t i = 0; i < length; ++i) {
        // Wraps to a huge unsigned value ahead of the lead, which the next test rejects.
        const uint64_t inBurst = (i % kInterval) - kLead;
        if (i % kInterval >= kLead && inBurst < kBurstLength) {
            const double envelope = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(inBurst) / kBurstLength);
            const double t = static_cast<double>(i) / kSampleRate;
            stereo[2 * i] = static_cast<float>(kBurstAmplitude * envelope * std::sin(twoPi * kBurstHz * t));
        }
        stereo[2 * i + 1] = static_cast<float>(kRightAmplitude * std::sin(rightStep * static_cast<double>(i)));
    }
    return stereo;
}

} // namespace marker_schedule
