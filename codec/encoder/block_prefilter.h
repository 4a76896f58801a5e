#pragma once

#include <cstdint>

// A signal-adaptive one-pole smoother applied to each main-channel block
// before it is quantised: while the high-frequency envelope, scaled up, stays
// below the mid-band envelope the samples pass; the further it rises above,
// the stronger the smoothing (down to a coefficient of about 0.33). The state
// runs on across blocks and keyframes for the life of the encoder.
struct BlockPrefilter {
    float smoothed = 0.0f;
    float highLevel = 0.0f;
    float bandLevel = 0.0f;
    double bandInput[4] = {};  // v(t-1) .. v(t-4)
    double bandOutput[4] = {}; // B(t-1) .. B(t-4)
    double highInput = 0.0;
    double highOutput = 0.0;

    // Rewrites the n samples in place.
    void process(float* samples, uint32_t n);
};
