#pragma once

#include "audio/device/portaudio_backend.h"
#include "audio/device/portaudio_request.h"
#include "audio/device/sound_device_entry.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PortaudioInitializer;
class TarvocomInstanceConfig;

// The one gate to PortAudio. Every PortAudio call that touches the library's
// state runs on its service thread: a requester takes the request mutex,
// stores a PortaudioRequest with its arguments, releases the request
// semaphore and waits on the reply semaphore. The mutex is held for the whole
// exchange, so requests from different threads are served one at a time.
class PortaudioWrapper : NonCopyable {
public:
    explicit PortaudioWrapper(PortaudioBackend& backend);
    // Stops the service thread if that has not been done.
    virtual ~PortaudioWrapper();

    // The process-wide wrapper over the PortAudio library.
    static PortaudioWrapper& instance();

    // Starts the service thread, which initialises PortAudio.
    void start(TarvocomInstanceConfig* config);
    // Ends the service thread, which terminates PortAudio. The process-wide
    // wrapper outlives the configuration, so its owner stops it while the
    // configuration still exists; later requests fail at once.
    void stop();

    const PaDeviceInfo* getDeviceInfo(int device);
    int getDeviceCount();
    const PaHostApiInfo* getHostApiInfo(int hostApi);
    PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                       double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback* callback, void* userData);
    PaError setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback);
    PaError startStream(PaStream* stream);
    PaError closeStream(PaStream* stream);
    PaError stopStream(PaStream* stream);
    int getDefaultInputDevice();
    int getDefaultOutputDevice();
    // Always at the system's sample rate, 192000 Hz.
    PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output);
    // Terminates and initialises PortAudio again, so that the device table is read afresh.
    void reinitialize();
    // Any request code, for the exchange itself; codes outside the table clear the fields.
    void post(PortaudioRequest code);

    // Callable on any thread.
    const char* errorText(PaError error) { return backend_.errorText(error); }

    // The device list (sound_device_list.cpp).
    bool probeDevice(SoundcardMode mode, int device, const PaDeviceInfo* info, const PaHostApiInfo* hostApi);
    std::vector<SoundDeviceEntry> buildDeviceList(SoundcardMode mode);
    int defaultInputDevice();
    // The first device named exactly "snd_rpi_wsp" (a Raspberry Pi sound
    // card's driver name), or -1.
    int findRaspberryPiDevice();

private:
    // The fields of one exchange; owned by whoever holds the request mutex.
    struct Request {
        PortaudioRequest code = PortaudioRequest::None;
        int index = 0;
        PaStream** streamSlot = nullptr;
        const PaStreamParameters* input = nullptr;
        const PaStreamParameters* output = nullptr;
        double sampleRate = 0.0;
        unsigned long framesPerBuffer = 0;
        PaStreamFlags flags = 0;
        PaStreamCallback* callback = nullptr;
        PaStreamFinishedCallback* finishedCallback = nullptr;
        PaStream* stream = nullptr;
        void* userData = nullptr;
        const void* pointerResult = nullptr;
        int integerResult = 0;
    };

    template <class Store>
    Request exchange(PortaudioRequest code, Store store);
    void serviceThread();
    void perform(Request& request);

    PortaudioBackend& backend_;
    std::atomic<bool> running_{false};
    Semaphore requestSemaphore_;
    Semaphore replySemaphore_;
    std::thread serviceThread_;
    std::mutex requestMutex_;
    Request request_;
    TarvocomInstanceConfig* config_ = nullptr;
    std::unique_ptr<PortaudioInitializer> initializer_;
};
