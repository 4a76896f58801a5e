#include "audio/demod/band_mask.h"

#include "audio/demod/demod_kernels.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kNyquistBin = kDemodFrameLength / 2;
constexpr int32_t kNyquistFloat = static_cast<int32_t>(kDemodFrameLength);
constexpr float kSmallestGain = 1.9073486328125e-06f;  // 2^-19: below it a skirt ends

int32_t roundUpTo8(uint32_t index) { return static_cast<int32_t>((index + 7) & ~7u); }
int32_t roundDownTo8(uint32_t index) { return static_cast<int32_t>(index & ~7u); }

// Walks a skirt from an edge bin outwards, storing 1, f, f^2, ... by repeated
// single-precision products. The first gain under 2^-19 is still stored; every
// later one is 0. Returns the float index of that first small gain, or -1.
template <class NextBin>
int32_t walkSkirt(float* gains, uint32_t bin, uint32_t steps, float factor, NextBin next)
{
    int32_t firstSmall = -1;
    float gain = 1.0f;
    for (uint32_t step = 0; step < steps; ++step, bin = next(bin)) {
        gains[2 * bin] = gain;
        gains[2 * bin + 1] = gain;
        if (gain < kSmallestGain) {
            if (firstSmall < 0) firstSmall = static_cast<int32_t>(2 * bin);
            gain = 0.0f;
        }
        gain = factor * gain;
    }
    return firstSmall;
}

} // namespace

BandMask::BandMask(int32_t low, int32_t high, int32_t skirt)
    : lowHz(low)
    , highHz(high)
    , skirtHz(skirt)
{
    std::fill(gains, gains + kDemodWorkLength, 0.0f);
}

void BandMask::build(uint32_t sampleRate)
{
    rate = sampleRate;
    std::fill(gains, gains + kNyquistFloat + 1, 1.0f);

    const float binWidth = static_cast<float>(sampleRate) * 0.000244140625f;
    // A low edge beyond the last bin would walk past the arrays; such a band
    // keeps its low edge at the Nyquist bin.
    const uint32_t lowBin = std::min(static_cast<uint32_t>(std::floor(static_cast<float>(lowHz) / binWidth)), kNyquistBin);
    const uint32_t highBin = static_cast<uint32_t>(std::ceil(static_cast<float>(highHz) / binWidth));

    const float h = 1.0f - 1.0f / (std::max(static_cast<float>(skirtHz), binWidth) / binWidth);
    const double hd = h;
    const float factor = std::max(0.25f, static_cast<float>((std::sqrt(hd) * hd) * hd));

    lowEnd = roundUpTo8(2 * lowBin);
    highStart = roundDownTo8(2 * highBin + 2);
    highEnd = kNyquistFloat;
    if (2 * highBin <= kDemodFrameLength) {
        const int32_t firstSmall = walkSkirt(gains, highBin, kNyquistBin - highBin + 1, factor,
                                             [](uint32_t bin) { return bin + 1; });
        if (firstSmall >= 0) highEnd = roundUpTo8(static_cast<uint32_t>(firstSmall));
    }
    if (lowBin >= 2) walkSkirt(gains, lowBin, lowBin + 1, factor, [](uint32_t bin) { return bin - 1; });
}

void BandMask::apply(float* spectrum) const { selectedDemodKernels().applyBandMask(*this, spectrum); }

float pilotQuadratureScale(uint32_t sampleRate)
{
    const float cyclesPerSample = 19000.0f / static_cast<float>(sampleRate);
    const float step = std::sin((cyclesPerSample + cyclesPerSample) * 3.1415927f);
    return 1.0f / (step + step);
}
