#pragma once

#include <cstdint>

inline constexpr float kInitialPilotPower = 0.00405f;  // mean square of a sine of amplitude 0.09

// The second-order phase-locked loop that follows the band-passed 19 kHz
// pilot sample by sample. In lock the pilot sample n equals A sin(phase) with
// the phase as step n leaves it. The phase detector is an arc tangent, so the
// loop behaves the same for weak and strong pilots. Its state carries over
// from frame to frame; only a new loop starts from the initial values.
struct PilotPll {
    // Runs the loop over count pilot samples. Writes the phase of each sample,
    // in cycles, into carrierPhase (an array apart from the samples), and
    // replaces each sample by the phase of the sample after it. Saves the
    // state through a guard at the end.
    void track(float* samples, float* carrierPhase, uint32_t count);

    float phaseGain = 0.01f;
    float frequencyGain = 5e-05f;
    float radiansToCycles = 0.15915494f;  // 1 / (2 pi)
    float minFrequency = 0.58904862f;     // 3 pi / 16: 18 kHz at 192 kHz
    float maxFrequency = 0.65449846f;     // 5 pi / 24: 20 kHz at 192 kHz

    float phase = 0.0f;            // radians, -pi..pi
    float frequency = 0.0f;        // radians per sample
    float quadratureScale = 0.0f;  // set for the input rate by the demodulator's configuration
    float pilotHistory[2] = {0.0f, 0.0f};  // the samples two steps and one step back
    float pilotPower = kInitialPilotPower; // smoothed mean square of the pilot
};
