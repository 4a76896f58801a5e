#pragma once

#include "audio/device/input_conditioner.h"
#include "audio/device/tilt.h"
#include "platform/non_copyable.h"

#include <algorithm>
#include <cstdint>

class TarvocomInstanceConfig;

// What happens to each buffer the sound card delivers, on PortAudio's
// callback thread: the raw-input tap, the tilt correction (when switched on),
// then chunks of at most 1024 samples are conditioned (peak check, input
// gain, gained-input tap) and handed on. Nothing is allocated and nothing
// waits.
class SoundcardInputPath : NonCopyable {
public:
    static constexpr uint32_t kChunk = 1024;

    explicit SoundcardInputPath(TarvocomInstanceConfig* config);

    // push(const float* chunk, uint32_t n) receives each conditioned chunk.
    template <class Push>
    void process(const float* input, uint32_t frames, Push&& push)
    {
        tapRaw(input, frames);
        const bool tiltOn = followTiltSetting();
        for (uint32_t offset = 0; offset < frames; offset += kChunk) {
            const uint32_t n = std::min(frames - offset, kChunk);
            push(prepareChunk(input + offset, n, tiltOn), n);
        }
    }

    const Tilt& tilt() const { return tilt_; }

private:
    void tapRaw(const float* input, uint32_t frames);
    // Reads the tilt switch once per buffer; a changed RC reconfigures the filter.
    bool followTiltSetting();
    const float* prepareChunk(const float* input, uint32_t n, bool tiltOn);

    TarvocomInstanceConfig* const config_;
    Tilt tilt_;
    InputConditioner conditioner_;
    alignas(64) float work_[kChunk] = {};
};
