#include "audio/demod/rds_axis.h"

#include <cmath>

namespace {

constexpr float kKeep = 0.75f;  // per frame: about four frames (64 ms) count

} // namespace

void RdsAxis::follow(const float* energies)
{
    for (int k = 0; k < 3; ++k) smoothed[k] = kKeep * smoothed[k] + energies[k];
    if (!std::isfinite(smoothed[0]) || !std::isfinite(smoothed[1]) || !std::isfinite(smoothed[2])) {
        // One bad frame must not hold the axis at NaN.
        smoothed[0] = smoothed[1] = smoothed[2] = 0.0f;
        return;
    }
    const float angle = 0.5f * std::atan2(2.0f * smoothed[2], smoothed[0] - smoothed[1]);
    // The angle is measured from the sine product towards the cosine product.
    float onSine = std::cos(angle);
    float onCosine = std::sin(angle);
    const bool flip = oriented ? onSine * sineWeight + onCosine * cosineWeight < 0.0f
                               : (std::fabs(onCosine) > std::fabs(onSine) ? onCosine < 0.0f : onSine < 0.0f);
    if (flip) {
        onSine = -onSine;
        onCosine = -onCosine;
    }
    sineWeight = onSine;
    cosineWeight = onCosine;
    oriented = true;
}
