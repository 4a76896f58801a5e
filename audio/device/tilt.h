#pragma once

#include "params/audio.h"

#include <cstdint>

// The input's tilt correction: inverts the low-frequency tilt that a
// high-pass of time constant rc (seconds) put on the composite. Two sections,
// each of one or (with strength above 0.99) two equal first-order stages; a
// section whose pole and gain are 0 passes samples unchanged. Runs on
// PortAudio's callback thread; no lock.
class Tilt : public Audio {
public:
    static constexpr float kSectionOff = 4.5f; // a larger |time constant| switches a section off

    explicit Tilt(float sampleRate);

    // Back to the defaults of the time constants, coefficients of section 1
    // and state; the sample rate and section 2's coefficients stay.
    void reset() override;
    void updateSlope();
    // Sanitises the state and recomputes slope and coefficients. An rc of 0 or
    // one that is not finite switches its section off.
    void configure();
    // Filters n samples; a sample that is not finite or beyond +-4e9 gives 0
    // and leaves the state alone.
    void filter(const float* input, float* output, uint32_t n);

    float rc = 5.0f;
    float slope = 5.0f;
    float rc2 = 5.0f;
    bool rc2FollowsRc = true;
    float strength = 1.0f;
    double state[8] = {};
    double pole1 = 1.0;
    double gain1 = 0.0;
    double pole2 = 0.0;
    double gain2 = 0.0;
    float sampleRate;

private:
    void section(float v, double& pole, double& gain) const;
    static float stage(float u, double pole, double gain, double& s);
};
