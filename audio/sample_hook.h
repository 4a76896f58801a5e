#pragma once

#include <cstdint>

// A tap on the audio input, called on PortAudio's callback thread with each
// block: it must neither block nor allocate.
class SampleHook {
public:
    virtual ~SampleHook() = default;
    virtual void onSamples(const float* samples, uint32_t count) = 0;
};
