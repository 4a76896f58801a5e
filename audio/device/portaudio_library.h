#pragma once

#include "audio/device/portaudio_backend.h"

// The PortAudio library itself.
class PortaudioLibrary : public PortaudioBackend {
public:
    PaError initialize() override;
    PaError terminate() override;
    PaDeviceIndex deviceCount() override;
    const PaDeviceInfo* deviceInfo(PaDeviceIndex device) override;
    const PaHostApiInfo* hostApiInfo(PaHostApiIndex hostApi) override;
    PaDeviceIndex defaultInputDevice() override;
    PaDeviceIndex defaultOutputDevice() override;
    PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                              double sampleRate) override;
    PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                       double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback* callback, void* userData) override;
    PaError setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) override;
    PaError startStream(PaStream* stream) override;
    PaError stopStream(PaStream* stream) override;
    PaError closeStream(PaStream* stream) override;
    const char* errorText(PaError error) override;
    // PortAudio's JACK host: the server JACK_DEFAULT_SERVER names.
    std::unique_ptr<SoundServerWatch> watchSoundServer(std::function<void()> onLost,
                                                       std::function<void()> onGraphChanged) override;
    // Whether PortAudio's JACK host API is there: it is only when its client reached a server.
    bool reachesSoundServer() override;

private:
    // The name of PortAudio's own client of the JACK server; empty without one.
    static std::string jackClientName();
};
