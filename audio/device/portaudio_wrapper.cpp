#include "audio/device/portaudio_wrapper.h"

#include "audio/device/portaudio_initializer.h"
#include "audio/device/portaudio_library.h"
#include "config/instance_config.h"
#include "platform/last_words.h"
#include "platform/thread.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace {
constexpr double kSystemSampleRate = 192000.0;

// How often a requester whose call is out asks the sound server's watch
// whether the configured card's ports are there.
constexpr std::chrono::seconds kCardLookInterval{1};

// A yes or no of the sound server as a request's integer: -1 for no answer.
int answer(std::optional<bool> yes) { return yes ? static_cast<int>(*yes) : -1; }

// Anything but 0 or 1 is no answer: -1 or the failure of the exchange.
std::optional<bool> yesOrNo(int answer)
{
    if (answer != 0 && answer != 1) return std::nullopt;
    return answer == 1;
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The calls on a stream, which a hung client of the card's server holds up:
// what each is called in the log, or null for the others.
const char* streamCallName(PortaudioRequest code)
{
    switch (code) {
    case PortaudioRequest::OpenStream: return "open";
    case PortaudioRequest::StopStream: return "stop";
    case PortaudioRequest::CloseStream: return "close";
    default: return nullptr;
    }
}

constexpr const char* kServerEnded = "its sound server ended";
constexpr const char* kWatchRefusedWhileRunning =
    "its sound server runs but did not take the encoder's watch client: all of its client places may be taken";
constexpr const char* kWatchRefused =
    "its sound server did not take the encoder's watch client: it ended, or was too busy to take it in time";
constexpr const char* kAborted = "PortAudio aborted inside a call";
// The steps of the library's leave at the stop, as the log names one given up.
constexpr const char* kTerminationLeave = "termination of PortAudio, which closes its client of the sound server,";
constexpr const char* kWatchLeave = "close of the encoder's watch client of the sound server";
constexpr const char* kCallOverdue = "a call into PortAudio did not return";
constexpr const char* kCallOverdueWithCard =
    "a call into PortAudio did not return while the sound card's ports are on the sound server, which runs: another "
    "of the server's clients may hang";
constexpr const char* kCallOverdueOnStillServer =
    "a call into PortAudio did not return while the sound card's ports are on the sound server, which has run no "
    "cycle since: the server may be stopped or hang";

// What the process-wide wrapper is built over.
struct ProcessLibrary {
    PortaudioBackend* backend = nullptr; // null: the PortAudio library
    PortaudioCallLimits limits;
};

ProcessLibrary& processLibrary()
{
    static ProcessLibrary chosen;
    return chosen;
}
} // namespace

PortaudioWrapper::PortaudioWrapper(PortaudioBackend& backend, PortaudioCallLimits limits)
    : backend_(backend), limits_(limits)
{
}

PortaudioWrapper::~PortaudioWrapper() { stop(); }

void PortaudioWrapper::stop()
{
    bool ended = true;
    const char* givenUp = nullptr;
    {
        std::unique_lock lock(stateMutex_);
        running_.store(false);
        stateChanged_.notify_all();
        // A stop that left the service thread already waits no more.
        if (!leftInLibrary_) awaitServiceEnd(lock);
        ended = serviceEnded_;
        if (!ended && !std::exchange(leftInLibrary_, true) && !parkedInLibrary_) givenUp = leave_;
    }
    if (givenUp) sayLeaveGivenUp(givenUp);
    if (!serviceThread_.joinable()) return;
    if (ended) serviceThread_.join();
    else serviceThread_.detach();
}

void PortaudioWrapper::awaitServiceEnd(std::unique_lock<std::mutex>& lock)
{
    const auto over = [this] { return serviceEnded_ || parkedInLibrary_; };
    // A request under way is finished first, unless it was given up or its
    // server ended; the leave that follows has a limit of its own.
    stateChanged_.wait_for(lock, limits_.giveUp, [&] {
        return over() || leave_ != nullptr || (busy_ && (unresponsive_.load() || serverLost_.load()));
    });
    if (leave_ != nullptr) stateChanged_.wait_for(lock, limits_.leave, over);
}

void PortaudioWrapper::sayLeaveGivenUp(const char* leave)
{
    if (!config_) return;
    config_->getLogger().log(1, TarvoLogger::LogLevel::Error,
                             "The {} did not end within {} s of the stop and is given up (libjack's close of a client "
                             "can wait for good): the process ends without it",
                             leave, seconds(limits_.leave));
}

PortaudioWrapper& PortaudioWrapper::instance()
{
    static PortaudioLibrary library;
    const ProcessLibrary& chosen = processLibrary();
    static PortaudioWrapper wrapper(chosen.backend ? *chosen.backend : library, chosen.limits);
    return wrapper;
}

void PortaudioWrapper::replaceLibrary(PortaudioBackend& backend, PortaudioCallLimits limits)
{
    processLibrary() = {&backend, limits};
}

std::string PortaudioWrapper::unusableCause()
{
    std::lock_guard lock(stateMutex_);
    return cause_;
}

bool PortaudioWrapper::abandoned()
{
    std::lock_guard lock(stateMutex_);
    return (leftInLibrary_ && !serviceEnded_) || serverLost_.load();
}

void PortaudioWrapper::leaveServerAfterAbort()
{
    PortaudioInitializer* initializer = nullptr;
    {
        // An abort is told once its thread is parked for good: that thread
        // never touches its initialisation again. The cause is the first
        // one, so a server that ended before is never called.
        std::lock_guard lock(stateMutex_);
        if (cause_ != kAborted) return;
        initializer = initializer_.get();
    }
    if (initializer) initializer->leaveServer();
}

void PortaudioWrapper::onUnresponsive(std::function<void()> handler)
{
    bool replay = false;
    {
        std::lock_guard lock(handlerMutex_);
        unresponsiveHandler_ = std::move(handler);
        replay = unresponsiveHandler_ && std::exchange(unheard_, false);
    }
    // The library became unusable before anyone listened (a server lost in
    // the first moments of a start): the new handler hears it now, once.
    if (replay) notifyUnusable();
}

void PortaudioWrapper::endProcessAfterAbort(int exitCode)
{
    platform::setLastWords(fmt::format("The process did not stop within {} s of PortAudio's abort inside a call; it "
                                       "ends now with exit code {}",
                                       seconds(limits_.stopAfterAbort), exitCode));
    platform::AbortTrap::endProcessAfterAbort(limits_.stopAfterAbort, exitCode);
}

void PortaudioWrapper::start(TarvocomInstanceConfig* config)
{
    if (running_.load() || serviceThread_.joinable()) {
        config->getLogger().log(1, TarvoLogger::LogLevel::Critical, "Starting portaudiowrapper, but already started!");
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        if (leftInLibrary_) {
            // Terminating or initialising PortAudio under a call still inside it is not safe.
            config->getLogger().log(1, TarvoLogger::LogLevel::Critical,
                                    "PortAudio is still inside a call that did not return; it stays unused");
            return;
        }
        config_ = config;
        request_ = Request{};
        pending_ = false;
        busy_ = false;
        abandoned_ = false;
        serviceEnded_ = false;
        leave_ = nullptr;
        unresponsive_.store(false);
        serverLost_.store(false);
        cause_ = "";
        running_.store(true);
    }
    {
        std::lock_guard lock(handlerMutex_);
        unheard_ = false;
    }
    serviceThread_ = platform::startThread({"PortAudio", config->stream.threadPriority1, config->affinityMask},
                                           [this] { serviceThread(); });
}

std::unique_ptr<PortaudioInitializer> PortaudioWrapper::makeInitializer()
{
    return std::make_unique<PortaudioInitializer>(
        backend_, config_, [this](ServerLoss loss) { serverLost(loss); },
        [this] { graphChanges_.fetch_add(1, std::memory_order_release); },
        [this](SoundServerWatch* watch) {
            std::lock_guard lock(stateMutex_);
            shownWatch_ = watch;
        },
        libraryRefusalReports_);
}

void PortaudioWrapper::serverLost(ServerLoss loss)
{
    if (loss == ServerLoss::WatchRefusedWhileRunning)
        retire("The sound server under PortAudio runs but did not take this encoder's watch client, twice: all of its "
               "client places may be taken, or it is too busy. Its end could not be heard without the watch; "
               "PortAudio cannot be used again in this process",
               kWatchRefusedWhileRunning);
    else if (loss == ServerLoss::WatchRefused)
        retire("The sound server under PortAudio did not take this encoder's watch client: it ended, or was too busy "
               "to take it in time. Its end could not be heard without the watch; PortAudio cannot be used again in "
               "this process",
               kWatchRefused);
    else
        retire("The sound server under PortAudio ended; PortAudio cannot be used again in this process", kServerEnded);
}

bool PortaudioWrapper::retire(const char* why, const char* cause)
{
    {
        // A requester waiting for a call into the library gives up now.
        std::lock_guard lock(stateMutex_);
        if (serverLost_.exchange(true)) return false;
        cause_ = cause;
        stateChanged_.notify_all();
    }
    config_->getLogger().log(1, TarvoLogger::LogLevel::Critical, "{}", why);
    notifyUnusable();
    return true;
}

// The server may well run on: the library, not the server, ended the call.
// An abort after the server's end (PortAudio's JACK host asserting on the
// dead server) changes no cause, but it is said: from then on the process
// ends within the bound after an abort, whatever its stop is doing.
// Told last: a stop waiting for the service thread returns then, and the
// configuration may go with it.
void PortaudioWrapper::abortedInLibrary()
{
    if (!retire("The sound library PortAudio aborted inside a call; its thread is stopped there, and PortAudio cannot "
                "be used again in this process",
                kAborted))
        config_->getLogger().log(1, TarvoLogger::LogLevel::Critical,
                                 "The sound library PortAudio aborted inside a call after its sound server ended; its "
                                 "thread is stopped there");
    std::lock_guard lock(stateMutex_);
    parkedInLibrary_ = true;
    stateChanged_.notify_all();
}

void PortaudioWrapper::notifyUnusable()
{
    std::function<void()> handler;
    {
        std::lock_guard handlerLock(handlerMutex_);
        handler = unresponsiveHandler_;
        unheard_ = !handler;
    }
    if (handler) handler();
}

void PortaudioWrapper::serviceThread()
{
    abortTrap_.run([this] { initializer_ = makeInitializer(); });
    std::unique_lock lock(stateMutex_);
    for (;;) {
        stateChanged_.wait(lock, [this] { return pending_ || !running_.load(); });
        if (!pending_) break;
        pending_ = false;
        Request request = request_;
        lock.unlock();
        // A request that waited while the server ended (during an
        // initialisation, say) never reaches the library.
        if (serverLost_.load()) {
            request = Request{};
            request.integerResult = paDeviceUnavailable;
        } else {
            abortTrap_.run([&] { perform(request); });
        }
        lock.lock();
        if (leftInLibrary_) {
            // Given up at a stop: the owner and the configuration may be gone,
            // and terminating now would pull the library from under whoever
            // uses it next. Nothing more is touched. The watch ends unlocked:
            // its server's end may be waiting for the lock.
            lock.unlock();
            initializer_->abandon();
            initializer_.reset();
            lock.lock();
            serviceEnded_ = true;
            return;
        }
        if (abandoned_) {
            lock.unlock();
            if (!serverLost_.load()) discardLateReply(request);
            lock.lock();
            abandoned_ = false;
            unresponsive_.store(false);
        } else {
            request_ = request;
        }
        busy_ = false;
        stateChanged_.notify_all();
    }
    lock.unlock();
    const PaError error = leaveLibrary();
    lock.lock();
    // A leave given up at the stop: the configuration may be gone by now.
    const bool givenUp = leftInLibrary_;
    serviceEnded_ = true;
    stateChanged_.notify_all();
    lock.unlock();
    // Otherwise the stop waits for this thread before the configuration goes.
    if (!givenUp) PortaudioInitializer::sayTerminationFailed(backend_, config_, error);
}

// Terminating PortAudio after its server died aborts the process. With the
// server alive, terminating closes PortAudio's own client of it before the
// watch's, so that the server sees both leave rather than vanish with the
// process, which its other clients would pay for.
PaError PortaudioWrapper::leaveLibrary()
{
    if (serverLost_.load()) initializer_->abandon();
    PaError error = paNoError;
    enterLeave(kTerminationLeave);
    abortTrap_.run([&] { error = initializer_->terminate(); });
    enterLeave(kWatchLeave);
    abortTrap_.run([this] { initializer_.reset(); });
    return error;
}

void PortaudioWrapper::enterLeave(const char* leave)
{
    std::lock_guard lock(stateMutex_);
    leave_ = leave;
    stateChanged_.notify_all();
}

void PortaudioWrapper::perform(Request& r)
{
    const PaStreamParameters* input = r.input ? &*r.input : nullptr;
    const PaStreamParameters* output = r.output ? &*r.output : nullptr;
    switch (r.code) {
    case PortaudioRequest::GetDeviceInfo: r.pointerResult = backend_.deviceInfo(r.index); break;
    case PortaudioRequest::GetDeviceCount: r.integerResult = backend_.deviceCount(); break;
    case PortaudioRequest::GetHostApiInfo: r.pointerResult = backend_.hostApiInfo(r.index); break;
    case PortaudioRequest::OpenStream:
        r.integerResult = backend_.openStream(&r.openedStream, input, output, r.sampleRate, r.framesPerBuffer,
                                              r.flags, r.callback, r.userData);
        break;
    case PortaudioRequest::SetStreamFinishedCallback:
        r.integerResult = backend_.setStreamFinishedCallback(r.stream, r.finishedCallback);
        break;
    case PortaudioRequest::StartStream: r.integerResult = backend_.startStream(r.stream); break;
    case PortaudioRequest::CloseStream: r.integerResult = backend_.closeStream(r.stream); break;
    case PortaudioRequest::StopStream:
        // A stop disconnects the stream's ports; the close that follows
        // unregisters them, which must wait until the server's notices about
        // the disconnection have been answered.
        initializer_->settle([&] { r.integerResult = backend_.stopStream(r.stream); });
        break;
    case PortaudioRequest::GetDefaultInputDevice: r.integerResult = backend_.defaultInputDevice(); break;
    case PortaudioRequest::GetDefaultOutputDevice: r.integerResult = backend_.defaultOutputDevice(); break;
    case PortaudioRequest::IsFormatSupported: r.integerResult = backend_.isFormatSupported(input, output, r.sampleRate); break;
    case PortaudioRequest::Reinitialize:
        if (serverLost_.load()) break;
        // PortAudio counts its initialisations: only a termination before the
        // new initialisation makes it read the device table again.
        initializer_.reset();
        initializer_ = makeInitializer();
        break;
    case PortaudioRequest::ServerHasInputDevice: r.integerResult = answer(initializer_->serverHasInputDevice(r.label)); break;
    case PortaudioRequest::ServerFeedsLibrary: r.integerResult = answer(initializer_->serverFeedsLibrary(r.label)); break;
    case PortaudioRequest::ServerOtherSources: r.names = initializer_->serverOtherSources(r.label); break;
    default: r = Request{}; break;
    }
}

void PortaudioWrapper::discardLateReply(const Request& request)
{
    if (request.code == PortaudioRequest::OpenStream && request.integerResult == paNoError && request.openedStream)
        backend_.closeStream(request.openedStream);
}

template <class Store>
PortaudioWrapper::Request PortaudioWrapper::exchange(PortaudioRequest code, Store store)
{
    std::lock_guard serial(requestMutex_);
    std::unique_lock lock(stateMutex_);
    // Without a service thread there is nobody to answer: report a failure
    // rather than a result field that nobody wrote.
    Request unanswered;
    unanswered.integerResult = paNotInitialized;
    if (!running_.load() || serviceEnded_) return unanswered;
    if (serverLost_.load()) {
        unanswered.integerResult = paDeviceUnavailable;
        return unanswered;
    }
    if (busy_) {
        // Still inside the overdue call.
        unanswered.integerResult = paTimedOut;
        return unanswered;
    }
    // A re-initialisation ends the watch before PortAudio's client joins the
    // server again, and the next watch joins only after it: until then the
    // card's presence as the watch saw it now stands for it.
    const bool cardAtAsk = code == PortaudioRequest::Reinitialize && cardOnServer();
    request_ = Request{};
    store(request_);
    request_.code = code;
    pending_ = true;
    busy_ = true;
    stateChanged_.notify_all();
    const auto asked = std::chrono::steady_clock::now();
    if (const std::optional<Overdue> overdue = awaitReply(lock, code, asked, cardAtAsk))
        return timedOut(lock, overdue->why, overdue->cause);
    if (busy_) {
        if (!serverLost_.load()) return unanswered; // the service thread ended without it
        // The server ended under the call, which is left behind like an overdue one.
        abandoned_ = true;
        unresponsive_.store(true);
        unanswered.integerResult = paDeviceUnavailable;
        return unanswered;
    }
    Request reply = request_;
    lock.unlock();
    const auto took = std::chrono::steady_clock::now() - asked;
    if (took > limits_.reply) logOverrun(code, took);
    return reply;
}

void PortaudioWrapper::logOverrun(PortaudioRequest code, std::chrono::steady_clock::duration took)
{
    if (!config_) return;
    logLimited(overrunReports_, config_->getLogger(), TarvoLogger::LogLevel::Warning,
               "PortAudio took {:.1f} s to return from a call (request {}), over its reply limit of {} s",
               seconds(took), static_cast<int>(code), seconds(limits_.reply));
}

std::optional<PortaudioWrapper::Overdue> PortaudioWrapper::awaitReply(std::unique_lock<std::mutex>& lock,
                                                                     PortaudioRequest code,
                                                                     std::chrono::steady_clock::time_point asked,
                                                                     bool cardAtAsk)
{
    const auto answered = [this] { return !busy_ || serviceEnded_ || serverLost_.load(); };
    const std::optional<uint64_t> cycleAtAsk = serverCycle();
    const auto giveUpAt = asked + limits_.giveUp;
    const auto nextLook = [&] {
        if (configuredCard_.empty()) return giveUpAt;
        const auto now = std::chrono::steady_clock::now();
        return std::min(giveUpAt, std::max(asked + limits_.withCard, now + kCardLookInterval));
    };
    while (!stateChanged_.wait_until(lock, nextLook(), answered)) {
        const auto out = std::chrono::steady_clock::now() - asked;
        if (out >= limits_.giveUp)
            return Overdue{fmt::format("PortAudio did not return from a call (request {}) within {} s",
                                       static_cast<int>(code), seconds(limits_.giveUp)),
                           kCallOverdue};
        const bool cardThere = shownWatch_ ? cardOnServer() : cardAtAsk && !serverLost_.load();
        if (!configuredCard_.empty() && out >= limits_.withCard && cardThere)
            return overdueWithCard(code, out, cycleAtAsk && serverCycle() == cycleAtAsk);
    }
    return std::nullopt;
}

// The shown watch is replaced or ended only under this lock.
bool PortaudioWrapper::cardOnServer()
{
    if (serverLost_.load() || !shownWatch_) return false;
    return shownWatch_->hasInputDevice(configuredCard_) == true;
}

std::optional<uint64_t> PortaudioWrapper::serverCycle() const
{
    if (serverLost_.load() || !shownWatch_) return std::nullopt;
    return shownWatch_->cycleMark();
}

PortaudioWrapper::Overdue PortaudioWrapper::overdueWithCard(PortaudioRequest code,
                                                            std::chrono::steady_clock::duration out,
                                                            bool serverStill) const
{
    const char* streamCall = streamCallName(code);
    const std::string call = streamCall ? fmt::format("the {} of a stream", streamCall)
                                        : fmt::format("a call (request {})", static_cast<int>(code));
    const char* suspect = serverStill ? "which has run no cycle since (it may be stopped or hang)"
                                      : "(another of its clients may hang)";
    return Overdue{fmt::format("PortAudio did not return from {} within {:.1f} s while the ports of sound card \"{}\" "
                               "are on the sound server {}: the {} is given up",
                               call, seconds(out), configuredCard_, suspect, streamCall ? streamCall : "call"),
                   serverStill ? kCallOverdueOnStillServer : kCallOverdueWithCard};
}

void PortaudioWrapper::setConfiguredCard(const std::string& label)
{
    std::lock_guard lock(stateMutex_);
    configuredCard_ = label;
}

PortaudioWrapper::Request PortaudioWrapper::timedOut(std::unique_lock<std::mutex>& lock, const std::string& why,
                                                    const char* cause)
{
    abandoned_ = true;
    cause_ = cause;
    unresponsive_.store(true);
    stateChanged_.notify_all();
    lock.unlock();
    if (config_) config_->getLogger().log(1, TarvoLogger::LogLevel::Critical, "{}", why);
    notifyUnusable();
    Request overdue;
    overdue.integerResult = paTimedOut;
    return overdue;
}

void PortaudioWrapper::post(PortaudioRequest code)
{
    exchange(code, [](Request&) {});
}

const PaDeviceInfo* PortaudioWrapper::getDeviceInfo(int device)
{
    return static_cast<const PaDeviceInfo*>(
        exchange(PortaudioRequest::GetDeviceInfo, [&](Request& r) { r.index = device; }).pointerResult);
}

int PortaudioWrapper::getDeviceCount()
{
    return exchange(PortaudioRequest::GetDeviceCount, [](Request&) {}).integerResult;
}

const PaHostApiInfo* PortaudioWrapper::getHostApiInfo(int hostApi)
{
    return static_cast<const PaHostApiInfo*>(
        exchange(PortaudioRequest::GetHostApiInfo, [&](Request& r) { r.index = hostApi; }).pointerResult);
}

PaError PortaudioWrapper::openStream(PaStream** stream, const PaStreamParameters* input,
                                     const PaStreamParameters* output, double sampleRate,
                                     unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                                     void* userData)
{
    const Request reply = exchange(PortaudioRequest::OpenStream, [&](Request& r) {
        if (input) r.input = *input;
        if (output) r.output = *output;
        r.sampleRate = sampleRate;
        r.framesPerBuffer = framesPerBuffer;
        r.flags = flags;
        r.callback = callback;
        r.userData = userData;
    });
    if (reply.integerResult == paNoError) *stream = reply.openedStream;
    return reply.integerResult;
}

PaError PortaudioWrapper::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback)
{
    return exchange(PortaudioRequest::SetStreamFinishedCallback, [&](Request& r) {
               r.stream = stream;
               r.finishedCallback = callback;
           })
        .integerResult;
}

PaError PortaudioWrapper::startStream(PaStream* stream)
{
    return exchange(PortaudioRequest::StartStream, [&](Request& r) { r.stream = stream; }).integerResult;
}

PaError PortaudioWrapper::closeStream(PaStream* stream)
{
    return exchange(PortaudioRequest::CloseStream, [&](Request& r) { r.stream = stream; }).integerResult;
}

PaError PortaudioWrapper::stopStream(PaStream* stream)
{
    return exchange(PortaudioRequest::StopStream, [&](Request& r) { r.stream = stream; }).integerResult;
}

int PortaudioWrapper::getDefaultInputDevice()
{
    return exchange(PortaudioRequest::GetDefaultInputDevice, [](Request&) {}).integerResult;
}

int PortaudioWrapper::getDefaultOutputDevice()
{
    return exchange(PortaudioRequest::GetDefaultOutputDevice, [](Request&) {}).integerResult;
}

PaError PortaudioWrapper::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output)
{
    return exchange(PortaudioRequest::IsFormatSupported, [&](Request& r) {
               if (input) r.input = *input;
               if (output) r.output = *output;
               r.sampleRate = kSystemSampleRate;
           })
        .integerResult;
}

void PortaudioWrapper::reinitialize() { post(PortaudioRequest::Reinitialize); }

std::optional<bool> PortaudioWrapper::serverHasInputDevice(const std::string& label)
{
    return yesOrNo(exchange(PortaudioRequest::ServerHasInputDevice, [&](Request& r) { r.label = label; }).integerResult);
}

std::optional<bool> PortaudioWrapper::serverFeedsLibrary(const std::string& label)
{
    return yesOrNo(exchange(PortaudioRequest::ServerFeedsLibrary, [&](Request& r) { r.label = label; }).integerResult);
}

std::vector<std::string> PortaudioWrapper::serverOtherSources(const std::string& label)
{
    return exchange(PortaudioRequest::ServerOtherSources, [&](Request& r) { r.label = label; }).names;
}
