#pragma once

#include "audio/device/delivery_judge.h"
#include "audio/device/sound_device_entry.h"
#include "audio/device/stream_callback_target.h"
#include "logging/repeat_limiter.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class PortaudioWrapper;
class TarvocomInstanceConfig;

// Which directions a stream opens, and the latency asked of PortAudio in
// seconds: the device's default high latency when not above 0.
struct SoundcardStreamFormat {
    SoundcardMode mode = SoundcardMode::Input;
    double suggestedLatency = -1.0;
};

// One PortAudio stream of one channel of 32-bit floats at 192000 Hz, for
// input (the sound-card source), output or both, kept open and delivering by
// its device thread. That thread alone opens, reopens, stops and closes the
// stream (through the PortaudioWrapper): it makes four open attempts one
// wait period apart, then re-initialises PortAudio and starts over, and
// reopens a stream whose blocks stop arriving (the watchdog) or that
// PortAudio ended by itself. A card whose streams deliver less than half of
// its rate over a delivery window (nothing, or a trickle behind a hung
// client of its sound server or on a machine short of processor time), or
// none at all for the watchdog's time, is said once in the log and the error
// list, however many reopens follow, until its windows deliver at least
// three quarters of its rate for the recovery time (see DeliveryJudge).
// Nothing in this system plays: an output direction plays silence.
//
// An input device is named as the settings name it ("<device> (<host API>)")
// and looked up by that name at every open, since PortAudio numbers its
// devices afresh at each initialisation and a card can come and go. After a
// start the named card is awaited for a short grace, with nothing open: its
// sound server may be up before the card's own client, as after a restart
// of the whole station. A card still missing then has the default input
// device stand in for it, which is said in the log. Meanwhile the sound
// server is asked every pass whether the card has come, which leaves the
// running stream alone; PortAudio, whose device table only a
// re-initialisation renews, is re-initialised once the server has the card
// (or at intervals, when the server cannot tell).
//
// A card the sound server tells about (a JACK client) is its ports: when
// they leave the server, or their connection to the stream is broken, while
// the server stays up, the card is lost. That is said in the log and the
// error list, the stream is closed, and the card is awaited again as after a
// start: taken as soon as its ports are back, the default standing in after
// the grace. A port of another client that joins the card's on the stream's
// input (a patchbay's doing) is summed with it by the server: each one that
// joins is said once in the log and the error list. Any call into PortAudio
// that hangs (an open, stop or close of the card or of the default standing
// in, a re-initialisation, a question to the server) is given up once it has
// been out too long while the card's ports are on the server (see
// PortaudioWrapper::setConfiguredCard), which ends the process for a restart.
class PortAudioSoundcardStream : NonCopyable {
public:
    struct Timing {
        float deviceWaitSeconds = 1.0f;       // the device thread's wait between passes
        float callbackWatchdogSeconds = 5.0f; // longest time without a block
        // How long the default input stands in for a missing configured card
        // before PortAudio is re-initialised to look for it, when the sound
        // server cannot tell whether the card has come.
        float fallbackRecheckSeconds = 15.0f;
        // How long after a start the configured card is awaited before
        // another device stands in. A card's sound server and the card's
        // own client start one after the other, a few seconds apart at
        // most when the machine is busy; longer, and a card that is really
        // gone leaves the stream without input for longer.
        float cardGraceSeconds = 6.0f;
        // How long the card's delivery is measured before it is judged: a
        // window with less than half of its rate starts an episode of
        // starvation.
        float deliveryWindowSeconds = 10.0f;
        // How long the card must deliver at least three quarters of its rate,
        // window after window, before the episode ends.
        float recoverySeconds = 30.0f;
        // How long a window's starvation on a sound server waits, the card
        // still there, before it is said: the server takes a killed client's
        // ports away only once it notices, a busy server seconds later.
        float starvationHoldSeconds = 5.0f;
    };

    static constexpr uint32_t kSampleRate = 192000;
    static constexpr int32_t kMaxAttempts = 4;

    using Format = SoundcardStreamFormat;

    // Without a name the index is used; a negative device index stands for
    // the default device of the stream's direction (input for both). Only an
    // input stream is looked up by its name.
    PortAudioSoundcardStream(TarvocomInstanceConfig* config, PortaudioWrapper& wrapper, int32_t deviceIndex,
                             Timing timing, std::string deviceName = {}, Format format = {});
    virtual ~PortAudioSoundcardStream();

    void start();
    void stop();
    // Points the stream at another device (or the same one again) and makes
    // the device thread reopen at once; a started stream that gave up is
    // started again.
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
    // The device thread, after a stream started.
    virtual void onStreamStarted() {}

    // First step of every block: keeps the watchdog quiet and counts the
    // frames for the judgement of delivery.
    void deliverBlock(unsigned long frames);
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
    // Judges the frames the open stream delivered over the window that ended, if it has.
    void judgeDelivery();
    // Says a starvation held back, once its hold is over and the card is still there.
    void sayHeldStarvation();
    // Before starvation is said on a sound server: whether the card's ports
    // left it or no longer feed the stream, which is said as the card's loss.
    bool cardLeftServer();
    void reportStarved();
    void reportRecovered();
    void giveUp();
    void logStatusReports();
    // One direction of the stream as PortAudio is to open it.
    struct ResolvedStreamParameters {
        PaStreamParameters parameters{};
        const PaHostApiInfo* hostApi = nullptr;
        const PaDeviceInfo* device = nullptr;
        bool valid = false;
    };

    void reportOpened();
    bool openStream(int32_t device);
    void closeStream();
    void stopStream();
    // Closes the stream and re-initialises PortAudio, so that its device table is read afresh.
    void reinitialize();
    // While the default stands in: whether the configured card may be
    // listed now; PortAudio is then re-initialised, the stream closed.
    bool cardMayHaveCome();
    // While the configured card is open: whether the sound server, after a
    // change of its ports or connections, says it no longer feeds the stream.
    bool cardLost();
    // While the configured card is open: says which other ports the sound
    // server newly connected to the stream's input.
    void reportOtherSources(const std::string& card);
    // Says the configured card lost and awaits it again.
    void sayCardLost(const std::string& name);
    std::string deviceName();
    // Tells the wrapper the card the settings name for an input stream, for
    // its bound on every call.
    void nameCard();
    // The device to open now; empty while the configured card is awaited.
    std::optional<int32_t> chooseDevice();
    std::optional<int32_t> findConfiguredCard(const std::string& name);
    int32_t standIn(const std::string& name);
    bool resolveDirection(int32_t device, SoundcardMode direction, ResolvedStreamParameters& out);

    PortaudioWrapper& wrapper_;
    const Timing timing_;
    DeliveryJudge delivery_; // device thread only
    std::atomic<int64_t> lastCallbackTime_;
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> reopen_{true};
    std::atomic<int32_t> attempts_{0};
    std::atomic<bool> exitOnFailure_{false};
    std::atomic<int32_t> deviceIndex_;
    const Format format_;
    std::mutex nameMutex_;
    std::string deviceName_;
    // Since when the configured card is awaited: written by start before the
    // device thread begins, then by the device thread when the card is lost.
    int64_t awaitedSince_ = 0;
    // Device thread only.
    PaStream* stream_ = nullptr;
    // What PortAudio calls for the streams opened; retired with a stream
    // that PortAudio did not close.
    std::unique_ptr<StreamCallbackTarget> callbackTarget_;
    bool onFallback_ = false;
    std::string cardOn_; // the configured card chosen at the last open and not said lost since, or empty
    bool tableRenewed_ = false; // reinitialize() ran since the last look for the card
    std::optional<bool> serverHasCard_; // the sound server's answer at the last look for the card
    int64_t openedAt_ = 0;
    bool onSoundServer_ = false; // the stream open is a sound server's (JACK)
    std::string openedName_;     // "<device> (<host API>)" of the stream open, for the reports
    bool starvedOnServer_ = false; // the card of the episode said last was a sound server's
    std::optional<int64_t> starvationHeldSince_; // a window's starvation not said yet
    uint64_t graphSeen_ = 0; // the sound server's change count when the card was last found feeding the stream
    std::vector<std::string> otherSources_; // the other ports found feeding the stream at the last look
    // Callback thread only.
    PaStreamCallbackFlags previousStatus_ = 0;
    // From the callback thread to the device thread: every frame delivered.
    std::atomic<uint64_t> deliveredFrames_{0};
    // From the callback thread to the device thread, per input status: how
    // often it came since the last report, and the stream time of the latest.
    std::atomic<uint32_t> statusCounts_[2] = {};
    std::atomic<double> statusTimes_[2] = {};
    Semaphore semaphore_;
    std::thread thread_;
    // A missing or failing device repeats its reports every pass.
    // One limiter a message: a message held back by another's is never said,
    // and its count would be told under the other's text.
    RepeatLimiter watchdogReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter standInReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter noStandInReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter unreachedReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter lostReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter otherSourceReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter unknownDeviceReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter unknownHostApiReports_{RepeatLimiter::kMinuteNs};
    // An xrun can come with every cycle of a loaded server: each status is
    // logged once a minute, with the count of those held back.
    RepeatLimiter statusReports_[2] = {RepeatLimiter(RepeatLimiter::kMinuteNs, 1), RepeatLimiter(RepeatLimiter::kMinuteNs, 1)};
    RepeatLimiter openFailureReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter attemptReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter exhaustedReports_{RepeatLimiter::kMinuteNs};
};
