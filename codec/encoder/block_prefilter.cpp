#include "codec/encoder/block_prefilter.h"

#include <algorithm>
#include <cmath>

namespace {

const float prefilterLevelGain = 1.0f - 0.99f;
const float prefilterRatioScale = 1.0f / 0.55f;
constexpr float kLevelKeep = 0.99f;

// Extreme, infinite or NaN state left by wild input is cleared before the next
// block; a value just above the lower bound is pulled up to -3.9e27. The bounds
// are compared in the precision of the field.
template <typename T>
void sanitise(T& value)
{
    if (!(value > T(-4e27) && value < T(4e27)))
        value = 0;
    else if (value < T(-3.9e27))
        value = T(-3.9e27);
}

// Moves the four newest values one place back and puts `newest` first.
void shiftIn(double (&history)[4], double newest)
{
    history[3] = history[2];
    history[2] = history[1];
    history[1] = history[0];
    history[0] = newest;
}

float nextLevel(float level, double filterOutput)
{
    const float magnitude = std::fabs(static_cast<float>(filterOutput));
    return std::min(magnitude * prefilterLevelGain + level * kLevelKeep, 1.0f);
}

} // namespace

void BlockPrefilter::process(float* samples, uint32_t n)
{
    sanitise(smoothed);
    sanitise(highLevel);
    sanitise(bandLevel);
    for (double& v : bandInput) sanitise(v);
    for (double& v : bandOutput) sanitise(v);
    sanitise(highInput);
    sanitise(highOutput);

    float floorLevel = std::max(bandLevel, 0.001f);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = samples[i];
        const float ratio = (1.0f / floorLevel) * prefilterRatioScale * highLevel;
        float c = 1.0f;
        if (!(ratio < 1.0f)) {
            const float c0 = ((18.0f + ratio) + ratio) / (ratio * 11.0f + 9.0f);
            c = c0 + (1.0f - c0) * c0;
        }
        smoothed = c * (x - smoothed) + smoothed;
        samples[i] = smoothed;

        const double u = static_cast<double>(x) / 1.644764842;
        const double v = static_cast<double>(x) / 28.70646992;
        highOutput = (u - highInput) + 0.2159792992 * highOutput;
        highInput = u;
        highLevel = nextLevel(highLevel, highOutput);

        const double band = (((((v - 2.0 * bandInput[1]) + 2.465807258 * bandOutput[2]) + -4.2731170649 * bandOutput[1]) +
                              3.3547207868 * bandOutput[0]) +
                             bandInput[3]) +
                            -0.548193795 * bandOutput[3];
        shiftIn(bandInput, v);
        shiftIn(bandOutput, band);
        bandLevel = nextLevel(bandLevel, band);
        floorLevel = std::max(bandLevel, 0.001f);
    }
}
