/*
 * Supplies the steps that process runs on each buffer: the raw tap and the tilt setting once per
 * buffer, then tilt or copy and conditioning for each chunk.
 */
#include "audio/device/soundcard_input_path.h"

#include "audio/sample_hook.h"
#include "config/instance_config.h"

#include <cstring>

SoundcardInputPath::SoundcardInputPath(TarvocomInstanceConfig* config)
    : config_(config), tilt_(static_cast<float>(config->sampleRate.load())), conditioner_(config)
{
    tilt_.rc = config->stream.tiltRc.load();
    tilt_.configure();
}

void SoundcardInputPath::tapRaw(const float* input, uint32_t frames)
{
    // Set before any stream starts and kept for the run: a plain copy.
    if (const std::shared_ptr<SampleHook> hook = config_->mpxSampleHook) hook->onSamples(input, frames);
}

bool SoundcardInputPath::followTiltSetting()
{
    if (!config_->stream.tiltEnabled.load(std::memory_order_relaxed)) return false;
    const float rc = config_->stream.tiltRc.load(std::memory_order_relaxed);
    // Written as a negated equality so that a NaN setting also counts as changed.
    if (!(rc == tilt_.rc)) {
        tilt_.rc = rc;
        tilt_.configure();
    }
    return true;
}

// The result points into work_, which the next chunk overwrites, so the receiver must use it up
// before returning. n must not exceed kChunk.
const float* SoundcardInputPath::prepareChunk(const float* input, uint32_t n, bool tiltOn)
{
    if (tiltOn) tilt_.filter(input, work_, n);
    else std::memcpy(work_, input, sizeof(float) * n);
    conditioner_.condition(work_, n);
    return work_;
}
