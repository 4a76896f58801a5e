#include "audio/demod/rds_carrier_choice.h"

#include <cmath>

namespace {

constexpr float kKeep = 0.9f;       // per frame: about twenty frames count
constexpr float kSwitchRatio = 1.25f;  // the other product's energy over the chosen one's

} // namespace

void RdsCarrierChoice::follow(const float* sums)
{
    for (int k = 0; k < 2; ++k) smoothed[k] = kKeep * smoothed[k] + sums[k];
    if (!std::isfinite(smoothed[0]) || !std::isfinite(smoothed[1])) {
        // One bad frame must not hold the choice.
        smoothed[0] = smoothed[1] = 0.0f;
        return;
    }
    const float chosen = smoothed[onCosine ? 1 : 0];
    const float other = smoothed[onCosine ? 0 : 1];
    if (other > kSwitchRatio * chosen) onCosine = !onCosine;
}
