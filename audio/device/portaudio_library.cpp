/*
 * Passes calls on to PortAudio's C API and returns its results unchanged, so errors reach the
 * caller as PortAudio's own codes. The stream and device calls hold only between initialize and
 * terminate. The JACK parts add the client's name, set before the library starts, and a watch that
 * can ask for the name in use.
 */
#include "audio/device/portaudio_library.h"

#include "audio/device/jack_client_names.h"
#include "audio/device/jack_server_watch.h"

#include <pa_jack.h>

PaError PortaudioLibrary::initialize()
{
    // PortAudio keeps the pointer; the name lives as long as the process.
    PaJack_SetClientName(libraryJackClientName().c_str());
    // PortAudio's JACK host opens its client in here, so a name set afterwards would come too late
    // for it.
    return Pa_Initialize();
}
PaError PortaudioLibrary::terminate() { return Pa_Terminate(); }
PaDeviceIndex PortaudioLibrary::deviceCount() { return Pa_GetDeviceCount(); }
// The library owns the returned structure, which is valid only until terminate; an index out of
// range gives null.
const PaDeviceInfo* PortaudioLibrary::deviceInfo(PaDeviceIndex device) { return Pa_GetDeviceInfo(device); }
const PaHostApiInfo* PortaudioLibrary::hostApiInfo(PaHostApiIndex hostApi) { return Pa_GetHostApiInfo(hostApi); }
// Without such a device this is paNoDevice, which is negative.
PaDeviceIndex PortaudioLibrary::defaultInputDevice() { return Pa_GetDefaultInputDevice(); }
PaDeviceIndex PortaudioLibrary::defaultOutputDevice() { return Pa_GetDefaultOutputDevice(); }

PaError PortaudioLibrary::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                            double sampleRate)
{
    return Pa_IsFormatSupported(input, output, sampleRate);
}

PaError PortaudioLibrary::openStream(PaStream** stream, const PaStreamParameters* input,
                                     const PaStreamParameters* output, double sampleRate,
                                     unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                                     void* userData)
{
    return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
}

// PortAudio accepts this only while the stream is stopped, so it belongs between openStream and
// startStream.
PaError PortaudioLibrary::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback)
{
    return Pa_SetStreamFinishedCallback(stream, callback);
}

PaError PortaudioLibrary::startStream(PaStream* stream) { return Pa_StartStream(stream); }
PaError PortaudioLibrary::stopStream(PaStream* stream) { return Pa_StopStream(stream); }
PaError PortaudioLibrary::closeStream(PaStream* stream) { return Pa_CloseStream(stream); }
const char* PortaudioLibrary::errorText(PaError error) { return Pa_GetErrorText(error); }

std::unique_ptr<SoundServerWatch> PortaudioLibrary::watchSoundServer(std::function<void()> onLost,
                                                                     std::function<void()> onGraphChanged)
{
    // Kept without a server too: it can tell when one has come.
    return std::make_unique<JackServerWatch>(JackServerWatch::Notices{std::move(onLost), std::move(onGraphChanged)},
                                             &PortaudioLibrary::jackClientName);
}

// Asked on the service thread, as every PortAudio call is.
std::string PortaudioLibrary::jackClientName()
{
    const char* name = nullptr;
    // Without a JACK host API PortAudio returns an error here, which becomes an empty name.
    if (PaJack_GetClientName(&name) != paNoError || name == nullptr) return {};
    return name;
}

// Index 0 is a valid host API; a missing one, or an uninitialised library, gives a negative error
// code.
bool PortaudioLibrary::reachesSoundServer() { return Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0; }
