/*
 * Joins the PortAudio stream to the demodulating source: each callback updates the stream clock,
 * calls deliverBlock, reports the status and then sends the buffer through the input path into
 * pushInput.
 */
#include "audio/device/soundcard_audio_source.h"

#include "config/instance_config.h"

SoundcardAudioSource::SoundcardAudioSource(TarvocomInstanceConfig* config, BlockProcessor* processor,
                                           int32_t deviceIndex, PortaudioWrapper& wrapper, std::string deviceName)
    : PortAudioSoundcardStream(config, wrapper, deviceIndex,
                               Timing{config->deviceWaitSeconds, config->callbackWatchdogSeconds},
                               std::move(deviceName)),
      DemodulatingAudioSource(config, processor),
      inputPath_(config)
{
    soundcardSource.store(true);
}

SoundcardAudioSource::~SoundcardAudioSource() { PortAudioSoundcardStream::stop(); }

int SoundcardAudioSource::audioCallback(const float* input, unsigned long frames,
                                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags)
{
    // The rate is measured against the stamp of the previous block.
    streamClock().onBlock(static_cast<uint32_t>(frames), lastCallbackTime(), config()->getLogger());
    deliverBlock(frames);
    reportStatus(timeInfo, statusFlags);
    // Without input the clock, the block delivery and the status report have still run; just the
    // samples are skipped.
    if (input) {
        // The input path splits the buffer: 2500 frames arrive at pushInput as 1024, 1024 and 452.
        inputPath_.process(input, static_cast<uint32_t>(frames),
                           [this](const float* chunk, uint32_t n) { pushInput(chunk, n); });
    }
    return paContinue;
}
