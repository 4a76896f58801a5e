#pragma once

#include "audio/device/portaudio_backend.h"
#include "audio/device/portaudio_request.h"
#include "audio/device/sound_device_entry.h"
#include "logging/repeat_limiter.h"
#include "platform/abort_trap.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class PortaudioInitializer;
enum class ServerLoss;
class TarvocomInstanceConfig;

// How long a call into PortAudio may be out while the sound server has the
// configured card's ports before it is given up (PortaudioCallLimits::withCard).
// A healthy server answers an open at once: on the virtual card at a load of
// 30 to 75 (stress-ng on every core), 110 first opens of encoder starts took
// 10 ms at least, 29 ms at the median, 0.14 s at the 99th percentile and
// 0.22 s at most, and 150 of a bare PortAudio client 0.25 s at most; one
// first call after an abort took 12 s and still succeeded. 20 s keeps a
// margin over that call. An open out this long has met a server that broke
// under it (a client that vanished leaves a synchronous server cycling every
// few seconds, and such an open never returns), or one of its clients hangs
// (a stopped process holds up every cycle of a synchronous server, and the
// close of a stream waits for a cycle); with the restart that follows, the
// card is silent for well under half a minute.
inline constexpr std::chrono::milliseconds kWithCardGiveUp{20000};

// How long a call into PortAudio may take. A dead sound server is heard at
// once through its watch; these limits only judge a call on a server that
// still runs, where slow is not dead: a loaded machine answers late.
struct PortaudioCallLimits {
    // A call slower than this is logged when it returns, with how long it took.
    std::chrono::milliseconds reply{10000};
    // A call still out after this is given up: far beyond what a loaded
    // machine takes, short enough that a server that hangs without dying
    // leaves a minute of silence before the restart, and, with the rest of a
    // stop, within the 90 s a service manager gives a stop.
    std::chrono::milliseconds giveUp{60000};
    // Once PortAudio aborted inside a call, the longest the process's stop
    // may take before the process ends anyway (endProcessAfterAbort). An
    // orderly stop takes well under a second, a save on a busy disk a few;
    // a stop that waits longer waits for a lock the abort left held.
    std::chrono::milliseconds stopAfterAbort{10000};
    // A call of any kind (a stream's open, stop or close of any device, a
    // re-initialisation, a device query, a question to the sound server) that
    // is still out after this while the sound server has the configured
    // card's ports is given up: the card is not worth the give-up limit's
    // silence when a restart takes it.
    std::chrono::milliseconds withCard{kWithCardGiveUp};
    // How long the stop waits for the library's leave: PortAudio's
    // termination and the close of the watch's client. Each closes a client
    // of the sound server, which takes well under a second, but libjack's
    // close can wait for good; the process then ends without it, and the
    // stop, save included, stays within a few seconds more.
    std::chrono::milliseconds leave{8000};
};

// The one gate to PortAudio. Every PortAudio call that touches the library's
// state runs on its service thread: a requester takes the request mutex,
// stores a PortaudioRequest with copies of its arguments and waits for the
// reply. The mutex is held for the whole exchange, so requests from different
// threads are served one at a time.
//
// A call slower than the reply limit is logged once, with how long it took
// (a few a minute, the rest counted), and answered as usual. A call that does not come back (PortAudio's JACK
// host waits ten minutes to stop a stream whose server died) must not take
// its requester with it: a requester waits at most the give-up limit, then
// gets paTimedOut, and the wrapper counts as unresponsive until the service
// thread is back. While it is, every request fails at once with paTimedOut;
// the handler set with onUnresponsive() hears of it once, on the requester's
// thread. While the settings name a card (setConfiguredCard), every call
// waits less once that card's ports are on the sound server, whatever
// device a stream is of: the with-card limit.
//
// When the sound server under PortAudio ends (the backend's watch says so),
// or PortAudio aborts inside a call, PortAudio cannot be used again in this
// process: every request fails at
// once with paDeviceUnavailable from then on (a requester waiting for a call
// too), the library is never terminated, and the same handler hears of it
// once, on the server's thread.
class PortaudioWrapper : NonCopyable {
public:
    explicit PortaudioWrapper(PortaudioBackend& backend, PortaudioCallLimits limits = {});
    // Stops the service thread if that has not been done.
    virtual ~PortaudioWrapper();

    // The process-wide wrapper over the PortAudio library.
    static PortaudioWrapper& instance();
    // Tests of the whole process: the process-wide wrapper is built over
    // backend with these limits instead. Only before its first use.
    static void replaceLibrary(PortaudioBackend& backend, PortaudioCallLimits limits);

    // Starts the service thread, which initialises PortAudio.
    void start(TarvocomInstanceConfig* config);
    // Ends the service thread, which terminates PortAudio (so that its
    // sound server sees its client leave) unless the server ended, then
    // closes the watch's client. The process-wide wrapper outlives the
    // configuration, so its owner stops it while the configuration still
    // exists; later requests fail at once. A service thread still inside
    // PortAudio after the give-up limit (at once when the call was given up
    // or the server ended), or still inside the leave after the leave
    // limit, is left there, the leave given up said in the log: it ends
    // without touching the library or the configuration again if the call
    // ever returns.
    void stop();

    // Why PortAudio last became unusable since the start, for the words of
    // an exit: its server ended, it aborted, or a call did not return (and
    // whether the server runs then); empty when it never did.
    std::string unusableCause();
    // Whether a call into PortAudio was given up (overdue, or its server
    // ended under it) and has not returned yet.
    bool unresponsive() const { return unresponsive_.load(); }
    // Whether requests can be answered now.
    bool usable() const { return !unresponsive_.load() && !serverLost_.load(); }
    // Whether PortAudio was given up: its server ended, or stop() left the
    // service thread inside a call that did not return. The process should
    // then end without running the library's exit handlers.
    bool abandoned();
    // For a process about to end after PortAudio aborted inside a call while
    // its sound server runs on: the watch's client leaves the server in
    // order, while PortAudio's own client still answers every cycle. A
    // synchronous server removes the clients of a process that vanished one
    // by one, and each removal waits for a cycle, which PortAudio's vanished
    // client holds up for ten times the server's client time-out (5 s by
    // default): left to vanish with the process, the watch's client would
    // double that time, in which the server takes no new client (the next
    // encoder's included). Nothing after any other give-up: a server that
    // ended must never be called, and a hung client would hold the close up.
    // The process must end right after.
    void leaveServerAfterAbort();
    // Called when a call is first given up (and again after the service
    // thread came back and another one was given up), and when the sound
    // server ends. Empty: nothing. Such news that came while no handler was
    // set is kept for the next handler, which hears it at once.
    void onUnresponsive(std::function<void()> handler);
    // Once PortAudio aborted inside a call, the process ends with exitCode
    // at most the limits' stopAfterAbort later (or after this call, when
    // that comes later), whatever its stop is doing by then. For the
    // process-wide wrapper: it holds for every wrapper in the process.
    void endProcessAfterAbort(int exitCode);

    const PaDeviceInfo* getDeviceInfo(int device);
    int getDeviceCount();
    const PaHostApiInfo* getHostApiInfo(int hostApi);
    // The input device the settings name (see serverHasInputDevice); empty
    // when they name none. While one is named, any call, whoever asks it, is
    // given up like an overdue one once it has been out for the with-card
    // limit while the sound server has that card's ports (asked of a watch
    // connected to the server once a second, on the requester's thread; for
    // a re-initialisation, which ends the watch before PortAudio's client
    // joins again, as the watch saw them when it was asked).
    void setConfiguredCard(const std::string& label);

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
    // Whether the sound server has the input device that the settings name
    // now, though PortAudio's device table may not list it yet; empty when
    // it cannot tell.
    std::optional<bool> serverHasInputDevice(const std::string& label);
    // Whether the ports of that input device feed PortAudio's client on the
    // sound server, asked without the library; empty when it cannot tell.
    std::optional<bool> serverFeedsLibrary(const std::string& label);
    // The ports other than that input device's that feed PortAudio's client
    // on the sound server, asked without the library; empty when it cannot tell.
    std::vector<std::string> serverOtherSources(const std::string& label);
    // Counts the sound server's changes of ports and connections: a caller
    // that saw it move asks again whether its card still feeds the library.
    uint64_t graphChanges() const { return graphChanges_.load(std::memory_order_acquire); }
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
    // The input device the settings name "<device> (<host API>)", or -1.
    int findInputDevice(const std::string& label);

private:
    // The fields of one exchange, arguments copied in: a requester that gave
    // up waiting leaves nothing of its own behind for the service thread.
    struct Request {
        PortaudioRequest code = PortaudioRequest::None;
        int index = 0;
        std::string label;
        PaStream* openedStream = nullptr;
        std::optional<PaStreamParameters> input;
        std::optional<PaStreamParameters> output;
        double sampleRate = 0.0;
        unsigned long framesPerBuffer = 0;
        PaStreamFlags flags = 0;
        PaStreamCallback* callback = nullptr;
        PaStreamFinishedCallback* finishedCallback = nullptr;
        PaStream* stream = nullptr;
        void* userData = nullptr;
        const void* pointerResult = nullptr;
        int integerResult = 0;
        std::vector<std::string> names;
    };

    template <class Store>
    Request exchange(PortaudioRequest code, Store store);
    // Waits for the reply to the request out; the reason it was given up
    // instead, empty when it was answered. cardAtAsk: whether the configured
    // card's ports were on the server when it was asked, which stands for
    // their presence while no watch is connected.
    struct Overdue {
        std::string why;         // for the log
        const char* cause = "";  // for unusableCause
    };
    std::optional<Overdue> awaitReply(std::unique_lock<std::mutex>& lock, PortaudioRequest code,
                                      std::chrono::steady_clock::time_point asked, bool cardAtAsk);
    // Under the state lock: whether the shown watch sees the configured card's ports.
    bool cardOnServer();
    // Under the state lock: the shown watch's mark of the server's cycles.
    std::optional<uint64_t> serverCycle() const;
    // serverStill: the server ran no cycle while the call was out.
    Overdue overdueWithCard(PortaudioRequest code, std::chrono::steady_clock::duration out, bool serverStill) const;
    Request timedOut(std::unique_lock<std::mutex>& lock, const std::string& why, const char* cause);
    void logOverrun(PortaudioRequest code, std::chrono::steady_clock::duration took);
    void serviceThread();
    // The service thread's last steps: PortAudio's termination, then the
    // watch's close, each named in leave_ while it runs; the termination's error.
    PaError leaveLibrary();
    void enterLeave(const char* leave);
    // Waits, under the state lock, for the service thread to end: a request
    // under way for the give-up limit, the leave for the leave limit.
    void awaitServiceEnd(std::unique_lock<std::mutex>& lock);
    void sayLeaveGivenUp(const char* leave);
    std::unique_ptr<PortaudioInitializer> makeInitializer();
    // On the sound server's notification thread, or the service thread
    // when the server did not take the watch.
    void serverLost(ServerLoss loss);
    // Marks the library unusable and tells the handler once, with why in the
    // log; false when it was unusable already.
    bool retire(const char* why, const char* cause);
    // The trap's thread: PortAudio aborted inside a call.
    void abortedInLibrary();
    void notifyUnusable();
    void perform(Request& request);
    // A reply nobody waits for: a stream opened for it is closed again.
    void discardLateReply(const Request& request);

    PortaudioBackend& backend_;
    const PortaudioCallLimits limits_;
    std::atomic<bool> running_{false};
    std::atomic<bool> unresponsive_{false};
    std::atomic<bool> serverLost_{false};
    // Bumped on the sound server's thread, which must not wait.
    std::atomic<uint64_t> graphChanges_{0};
    std::thread serviceThread_;
    // Serialises the requesters.
    std::mutex requestMutex_;
    // Guards the exchange state below, between a requester and the service thread.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    Request request_;
    bool pending_ = false;      // a request waits for the service thread
    bool busy_ = false;         // the service thread has a request it has not answered
    bool abandoned_ = false;    // its requester gave up waiting
    bool serviceEnded_ = true;  // no service thread runs
    bool leftInLibrary_ = false; // stop() left the service thread inside a call
    bool parkedInLibrary_ = false; // the service thread aborted inside PortAudio and is parked there
    const char* leave_ = nullptr; // the step of the library's leave under way, null before it
    std::mutex handlerMutex_;
    std::function<void()> unresponsiveHandler_;
    bool unheard_ = false; // the library became unusable while no handler was set
    const char* cause_ = ""; // under stateMutex_: the latest reason it became unusable
    std::string configuredCard_; // under stateMutex_
    // Under stateMutex_: the watch connected to the sound server while there
    // is one, which may be asked while the service thread is inside a call.
    SoundServerWatch* shownWatch_ = nullptr;
    TarvocomInstanceConfig* config_ = nullptr;
    // Under requestMutex_: a server slow for a while makes every call slow.
    RepeatLimiter overrunReports_{RepeatLimiter::kMinuteNs};
    // Device look-ups come from any thread, once per device in every list.
    std::mutex lookupReportsMutex_;
    RepeatLimiter unknownDeviceReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter unknownHostApiReports_{RepeatLimiter::kMinuteNs};
    // The service thread's: each re-initialisation may find PortAudio's client refused again.
    RepeatLimiter libraryRefusalReports_{RepeatLimiter::kMinuteNs};
    std::unique_ptr<PortaudioInitializer> initializer_;
    // PortAudio's JACK host asserts on a server that ended between its own
    // calls (inside an initialisation, a termination, a stream's open or
    // close) before the watch has heard of it: such an abort parks the
    // service thread and counts as the server's end.
    platform::AbortTrap abortTrap_{[this] { abortedInLibrary(); }};
};
