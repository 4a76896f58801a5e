#pragma once

#include "logging/repeat_limiter.h"

#include <cstdint>

class TarvocomInstanceConfig;

// Conditions each chunk of composite on its way into the demodulator: checks
// the input peak level after the gain over intervals that grow from one
// second to one hour, applies the input gain in place and feeds the gained
// chunk to the gained-input tap. PortAudio's callback thread only; no lock,
// no allocation.
class InputConditioner {
public:
    explicit InputConditioner(TarvocomInstanceConfig* config);

    void condition(float* samples, uint32_t count);

    uint32_t peakInterval() const { return peakInterval_; }

private:
    void checkLevel(float gain);

    TarvocomInstanceConfig* config_;
    float heldPeak_ = 0.0f;
    uint32_t peakSamples_ = 0;
    uint32_t peakInterval_;
    bool levelOffReported_ = false;
    // A gain changed every second can turn the level off and OK at every check.
    RepeatLimiter offReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter okReports_{RepeatLimiter::kMinuteNs};
    float checkedGain_ = 0.0f;
};
