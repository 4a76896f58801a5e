#pragma once

#include "logging/repeat_limiter.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class PortaudioWrapper;
class TarvocomInstanceConfig;

// One PortAudio input stream (one channel of 32-bit floats at 192000 Hz),
// kept open and delivering by its device thread. That thread alone opens,
// reopens, stops and closes the stream (through the PortaudioWrapper): it
// makes four open attempts one wait period apart, then re-initialises
// PortAudio and starts over, and reopens a stream whose blocks stop arriving
// (the watchdog) or that PortAudio ended by itself.
//
// The device is named as the settings name it ("<device> (<host API>)") and
// looked up by that name at every open, since PortAudio numbers its devices
// afresh at each initialisation and a card can come and go. A name that is
// not present opens the default input device, which is said in the log, and
// the name is looked for again (re-initialising PortAudio) at intervals while
// the default stands in.
class PortAudioSoundcardStream : NonCopyable {
public:
    struct Timing {
        float deviceWaitSeconds = 1.0f;       // the device thread's wait between passes
        float callbackWatchdogSeconds = 5.0f; // longest time without a block
        // How long the default input stands in for a missing configured card
        // before the card is looked for again.
        float fallbackRecheckSeconds = 15.0f;
    };

    static constexpr uint32_t kSampleRate = 192000;
    static constexpr int32_t kMaxAttempts = 4;

    // Without a name the index is used; a device index of -1 (or one
    // PortAudio does not know) stands for the default input device.
    PortAudioSoundcardStream(TarvocomInstanceConfig* config, PortaudioWrapper& wrapper, int32_t deviceIndex,
                             Timing timing, std::string deviceName = {});
    virtual ~PortAudioSoundcardStream();

    void start();
    void stop();
    // Points the stream at another device (or the same one again) and makes
    // the device thread reopen at once.
    void changeDevice(int32_t deviceIndex, std::string deviceName = {});

    bool started() const { return started_.load(); }
    bool running() const { return running_.load(); }
    // Set: after the open attempts fail, the stream gives up (and ends the
    // controller's control thread) instead of re-initialising PortAudio.
    void setExitOnFailure(bool exit) { exitOnFailure_.store(exit); }

protected:
    // PortAudio's callback thread. The base form only stamps and reports.
    virtual int audioCallback(const float* input, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
                              PaStreamCallbackFlags statusFlags);
    virtual void onStreamFinished();

    // First step of every block: keeps the watchdog quiet.
    void deliverBlock();
    // Notes each input over- or underflow once (PortAudio repeats a status on
    // every callback that shares the host buffer it belongs to) for the
    // device thread to log: the callback never formats, allocates or locks,
    // which could make it late and cause the next xrun itself.
    void reportStatus(const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags);
    int64_t lastCallbackTime() const { return lastCallbackTime_.load(std::memory_order_relaxed); }

    TarvocomInstanceConfig* const config_;

private:
    static int portAudioStreamCallback(const void* input, void* output, unsigned long frames,
                                       const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                                       void* userData);
    static void portAudioStreamFinishedCallback(void* userData);

    void deviceThread();
    void pass();
    void checkWatchdog();
    void giveUp();
    void logStatusReports();
    bool openStream();
    void closeStream();
    void stopStream();
    // Closes the stream and re-initialises PortAudio, so that its device table is read afresh.
    void reinitialize();
    void recheckFallback();
    std::string deviceName();
    int32_t resolveDeviceIndex();
    bool resolveDevice(int32_t device, PaStreamParameters& parameters, const PaDeviceInfo*& info,
                       const PaHostApiInfo*& hostApi);

    PortaudioWrapper& wrapper_;
    const Timing timing_;
    std::atomic<int64_t> lastCallbackTime_;
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> reopen_{true};
    std::atomic<int32_t> attempts_{0};
    std::atomic<bool> exitOnFailure_{false};
    std::atomic<int32_t> deviceIndex_;
    std::mutex nameMutex_;
    std::string deviceName_;
    // Device thread only.
    PaStream* stream_ = nullptr;
    bool onFallback_ = false;
    bool cardMissing_ = false;
    int64_t openedAt_ = 0;
    // Callback thread only.
    PaStreamCallbackFlags previousStatus_ = 0;
    // From the callback thread to the device thread, per input status: how
    // often it came since the last report, and the stream time of the latest.
    std::atomic<uint32_t> statusCounts_[2] = {};
    std::atomic<double> statusTimes_[2] = {};
    Semaphore semaphore_;
    std::thread thread_;
    // A missing or failing device repeats its reports every pass.
    RepeatLimiter watchdogReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter fallbackReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter unknownDeviceReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter openFailureReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter attemptReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter exhaustedReports_{RepeatLimiter::kMinuteNs};
};
