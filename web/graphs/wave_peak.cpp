#include "web/graphs/wave_peak.h"

#include "params/p_wave.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr int32_t kPeakSamples = 1024;
constexpr int32_t kPeakGap = 256;
constexpr float kFullScale = 32768.0f;
constexpr float kFloor = 1e-6f;
} // namespace

WavePeak readWavePeak(PWave& wave, int slot)
{
    WavePeak peak;
    OldSamples* h = wave.source();
    const int idx = slot + wave.clientOffset();
    if (h == nullptr || idx < 0 || idx >= kClientSlots) return peak;
    std::array<float, kPeakSamples> window{};
    // The window starts rate/192000 (rounded) times 1024 samples plus the gap
    // before the newest published sample: the newest 1024 behind the gap at 192 kHz.
    const auto r = static_cast<int32_t>(h->historyRate() / 192000.0f + 0.5f);
    const int32_t start = h->readableEnd.load() - (r * kPeakSamples + kPeakGap);
    if (!h->copyWindow(idx, start + kPeakSamples, kPeakSamples, window.data())) return peak;
    float largest = 0.0f;
    for (float s : window) largest = std::max(largest, std::fabs(s));
    peak.value = largest / kFullScale;
    peak.decibels = 20.0f * std::log10(std::max(peak.value, kFloor));
    return peak;
}
