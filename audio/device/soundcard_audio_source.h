#pragma once

#include "audio/demod/demodulating_audio_source.h"
#include "audio/device/portaudio_soundcard_stream.h"
#include "audio/device/soundcard_input_path.h"

class PortaudioWrapper;

// The encoder's input source: the composite signal from a sound card, one
// channel of 32-bit floats at 192000 Hz, demodulated and handed to the block
// thread. It is at the same time the PortAudio stream that feeds it; starting
// and stopping the source start and stop the stream, and changing the sound
// card only retargets the stream.
//
// The stream part comes first: the audio source part is several megabytes
// large, and keeping the smaller part at the start of the object keeps both
// parts' offsets small.
class SoundcardAudioSource : public PortAudioSoundcardStream, public DemodulatingAudioSource {
public:
    SoundcardAudioSource(TarvocomInstanceConfig* config, BlockProcessor* processor, int32_t deviceIndex,
                         PortaudioWrapper& wrapper, std::string deviceName = {});
    // Stops the stream before anything its callback uses goes away.
    ~SoundcardAudioSource() override;

    void start() override { PortAudioSoundcardStream::start(); }
    void stop() override { PortAudioSoundcardStream::stop(); }

protected:
    int audioCallback(const float* input, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
                      PaStreamCallbackFlags statusFlags) override;
    void onStreamStarted() override { streamClock().restartWindow(); }

private:
    SoundcardInputPath inputPath_;
};
