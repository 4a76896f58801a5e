#include "audio/device/portaudio_soundcard_stream.h"

#include "audio/device/portaudio_wrapper.h"
#include "config/user_report.h"
#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

using TarvoLogger::LogLevel;

struct StatusText {
    PaStreamCallbackFlags flag;
    const char* text;
};

// An input stream has no output to under- or overflow: PortAudio's JACK host
// sets both directions' flags for any xrun of the graph.
constexpr StatusText kStatusTexts[] = {
    {paInputOverflow, "Soundcard input overflow detected @ {}"},
    {paInputUnderflow, "Soundcard input underflow detected @ {}"},
};

// On ALSA a fixed, generous buffer keeps the callbacks regular; elsewhere
// PortAudio chooses.
constexpr unsigned long kAlsaFramesPerBuffer = 4096;

} // namespace

PortAudioSoundcardStream::PortAudioSoundcardStream(TarvocomInstanceConfig* config, PortaudioWrapper& wrapper,
                                                   int32_t deviceIndex, Timing timing, std::string deviceName,
                                                   Format format)
    : config_(config),
      wrapper_(wrapper),
      timing_(timing),
      delivery_(kSampleRate, timing.deliveryWindowSeconds, timing.recoverySeconds),
      lastCallbackTime_(platform::monotonicNanoseconds()),
      deviceIndex_(deviceIndex),
      format_(format),
      deviceName_(std::move(deviceName))
{
    nameCard();
}

PortAudioSoundcardStream::~PortAudioSoundcardStream()
{
    if (started_.load()) stop();
}

void PortAudioSoundcardStream::start()
{
    if (started_.load()) stop();
    attempts_.store(0);
    // A device thread leaves the stream closed, so a new one opens it on its
    // first pass, whether or not PortAudio reported the end of the old stream.
    reopen_.store(true);
    running_.store(true);
    started_.store(true);
    awaitedSince_ = platform::monotonicNanoseconds();
    thread_ = platform::startThread({"SoundcardDevice", config_->stream.threadPriority1, config_->affinityMask},
                                    [this] { deviceThread(); });
}

void PortAudioSoundcardStream::stop()
{
    started_.store(false);
    running_.store(false);
    semaphore_.release(1);
    if (!thread_.joinable()) return;
    try {
        thread_.join();
    } catch (const std::system_error& error) {
        config_->getLogger().log(1, LogLevel::Warning, "Failed to join thread: {}", error.what());
    }
}

void PortAudioSoundcardStream::changeDevice(int32_t deviceIndex, std::string deviceName)
{
    config_->getLogger().log(1, LogLevel::Info, "Changing soundcard to index {}", deviceIndex);
    {
        std::lock_guard lock(nameMutex_);
        deviceName_ = std::move(deviceName);
        nameCard();
    }
    deviceIndex_.store(deviceIndex);
    attempts_.store(0);
    reopen_.store(true);
    semaphore_.release(1);
    // A device thread that ended by itself hears no nudge.
    if (started_.load() && !running_.load()) start();
}

void PortAudioSoundcardStream::deviceThread()
{
    if (running_.load()) {
        semaphore_.reset();
        for (;;) {
            pass();
            if (!running_.load()) break;
            semaphore_.takeAllTimed(timing_.deviceWaitSeconds);
            logStatusReports();
            if (!running_.load()) break;
            checkWatchdog();
        }
    }
    stopStream();
    closeStream();
    logStatusReports();
    running_.store(false);
    config_->getLogger().log(1, LogLevel::Info, "Soundcard callback loop stopped");
}

namespace {
double secondsSince(int64_t then)
{
    return static_cast<double>(platform::monotonicNanoseconds() - then) / 1e9;
}
} // namespace

void PortAudioSoundcardStream::pass()
{
    if (!reopen_.load()) {
        reportOpened();
        if (!cardLost() && !cardMayHaveCome()) return;
        reopen_.store(true);
    }
    // PortAudio is still inside a call that did not return, or its server
    // ended: nothing can be opened, and the program's owner decides what follows.
    if (!wrapper_.usable()) return;
    if (attempts_.load() < kMaxAttempts) {
        closeStream();
        // Cleared before the device is chosen, so that a device change made
        // while it is chosen and opened, or a finished stream reported
        // meanwhile, is not lost: the next pass opens again.
        reopen_.store(false);
        const std::optional<int32_t> device = chooseDevice();
        if (!device) {
            reopen_.store(true);
            return;
        }
        const int32_t attempt = attempts_.fetch_add(1) + 1;
        if (openStream(*device)) return;
        reopen_.store(true);
        logLimited(attemptReports_, config_->getLogger(), LogLevel::Warning, "Failed to open soundcard - attempt #{}",
                   attempt);
        return;
    }
    const bool report = reportToUserLimited(exhaustedReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                                            "Failed to open soundcard after {} attempts", attempts_.load());
    if (exitOnFailure_.load()) {
        giveUp();
        return;
    }
    if (report) reportToUser(config_, GuiMessageKind::Ok, LogLevel::Info, "Attempting to re-initialize soundcards");
    reinitialize();
    attempts_.store(0);
}

void PortAudioSoundcardStream::reportOpened()
{
    const int32_t attempts = attempts_.exchange(0);
    if (attempts == 1) config_->getLogger().log(1, LogLevel::Info, "Successfully opened sound card");
    if (attempts > 1) config_->getLogger().log(1, LogLevel::Info, "Successfully opened sound card in {} attempts", attempts);
}

void PortAudioSoundcardStream::reinitialize()
{
    // PortAudio must have no stream open when it terminates.
    closeStream();
    wrapper_.reinitialize();
    tableRenewed_ = true;
}

// Asking the sound server leaves the stream that stands in running; only a
// card that has come (or a server that cannot tell, at intervals) is worth
// the gap of a re-initialisation.
bool PortAudioSoundcardStream::cardMayHaveCome()
{
    if (!onFallback_) return false;
    const std::optional<bool> has = wrapper_.serverHasInputDevice(deviceName());
    if (has == false) return false;
    if (!has && secondsSince(openedAt_) < timing_.fallbackRecheckSeconds) return false;
    reinitialize();
    return true;
}

bool PortAudioSoundcardStream::cardLost()
{
    if (onFallback_ || !stream_ || format_.mode != SoundcardMode::Input) return false;
    // Read before the question: a change made while it is answered is asked about again.
    const uint64_t changes = wrapper_.graphChanges();
    if (changes == graphSeen_) return false;
    const std::string name = deviceName();
    if (name.empty()) {
        graphSeen_ = changes;
        return false;
    }
    reportOtherSources(name);
    // A server that cannot tell now (its answer late on a busy machine) is
    // asked again at the next pass: the change may have taken the card.
    const std::optional<bool> feeds = wrapper_.serverFeedsLibrary(name);
    if (!feeds) return false;
    graphSeen_ = changes;
    if (*feeds) return false;
    sayCardLost(name);
    return true;
}

// The card is awaited again as after a start: the default stands in only
// after the grace, counted from now.
void PortAudioSoundcardStream::sayCardLost(const std::string& name)
{
    cardOn_.clear();
    // The silence of a card that left is its loss, not a starvation.
    if (std::exchange(starvationHeldSince_, std::nullopt)) delivery_.withdraw();
    reportToUserLimited(lostReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                        "Sound card \"{}\" was lost: its ports left the sound server or their connection to this "
                        "encoder was broken; it is taken again once it is back",
                        name);
    awaitedSince_ = platform::monotonicNanoseconds();
}

// Said once for each port that joins: the connections stay until someone
// breaks them, and the server's every change asks again.
void PortAudioSoundcardStream::reportOtherSources(const std::string& card)
{
    std::vector<std::string> sources = wrapper_.serverOtherSources(card);
    for (const std::string& source : sources)
        if (std::ranges::find(otherSources_, source) == otherSources_.end())
            reportToUserLimited(otherSourceReports_, config_, GuiMessageKind::Error, LogLevel::Error,
                                "Port \"{}\" also feeds this encoder's input, beside sound card \"{}\": its signal "
                                "is summed with the card's into the composite",
                                source, card);
    otherSources_ = std::move(sources);
}

// The device thread leaves after this pass; the stream stays given up until
// the next start.
void PortAudioSoundcardStream::giveUp()
{
    config_->getLogger().log(1, LogLevel::Critical, "Exiting Tarvocom because soundcard failed to open...");
    if (ControlThreadOwner* controller = config_->controller.load()) controller->stop();
    running_.store(false);
}

void PortAudioSoundcardStream::checkWatchdog()
{
    judgeDelivery();
    // Only an open stream that is expected to deliver is watched, and it
    // is reported once: the reopen closes it.
    if (!stream_ || reopen_.load()) return;
    const int64_t lastBlock = lastCallbackTime();
    const double elapsed = static_cast<double>(platform::monotonicNanoseconds() - lastBlock) / 1e9;
    if (elapsed <= timing_.callbackWatchdogSeconds || cardLeftServer()) return;
    reportToUserLimited(watchdogReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                        "Audio callback watchdog timeout. No data flow detected for {} seconds.", elapsed);
    // Nothing at all is starvation at its worst, said now rather than at the
    // window's end: the close before the reopen waits for a cycle of the
    // server, which a hung client of it may never give.
    if (delivery_.starve() || std::exchange(starvationHeldSince_, std::nullopt)) reportStarved();
    reopen_.store(true);
}

// The episode spans reopens: a card whose every stream gets nothing, or a
// trickle, is one episode. Each window counts one stream, from its first
// look on (closeStream ends it): only a card with a stream open is judged;
// one awaited or failing to open is said by those reports.
void PortAudioSoundcardStream::judgeDelivery()
{
    if (stream_) {
        const int64_t now = platform::monotonicNanoseconds();
        const DeliveryJudge::Verdict verdict = delivery_.observe(now, deliveredFrames_.load(std::memory_order_relaxed));
        if (verdict == DeliveryJudge::Verdict::Starved) starvationHeldSince_ = now;
        // An episode that ends before it was said is not said at all.
        if (verdict == DeliveryJudge::Verdict::Recovered && !std::exchange(starvationHeldSince_, std::nullopt))
            reportRecovered();
    }
    sayHeldStarvation();
}

// A card's client that was killed or ended stops its audio at once, before
// its server hears of it and takes its ports away: a window's starvation on
// a sound server waits a few passes for that, and a card found lost
// meanwhile withdraws it (sayCardLost). Any other card's is said at once.
void PortAudioSoundcardStream::sayHeldStarvation()
{
    if (!starvationHeldSince_ || cardLeftServer()) return;
    if (onSoundServer_ && secondsSince(*starvationHeldSince_) < timing_.starvationHoldSeconds) return;
    starvationHeldSince_.reset();
    reportStarved();
}

// A card's client that was killed or ended stops its audio at once, before
// its server hears of it and takes its ports away: the silence that
// follows is the card's loss, never the machine's or the server's
// starvation. So the server is asked before starvation is said; a card
// gone from it, or no longer feeding the stream, is said lost instead and
// the stream reopened (true). A server that cannot tell leaves the verdict as it was.
bool PortAudioSoundcardStream::cardLeftServer()
{
    if (!onSoundServer_ || cardOn_.empty() || format_.mode != SoundcardMode::Input) return false;
    const std::string name = deviceName();
    if (name != cardOn_) return false;
    if (wrapper_.serverHasInputDevice(name) != false && wrapper_.serverFeedsLibrary(name) != false) return false;
    sayCardLost(name);
    reopen_.store(true);
    return true;
}

// On a synchronous sound server every cycle waits for the slowest client: one
// that hangs holds up every cycle (none runs, or one now and then, until that
// client ends or the server restarts), and a machine short of processor time
// makes cycles late and lost. Any other card that starves has the machine,
// itself, its cable or its driver to blame. Said once an episode.
void PortAudioSoundcardStream::reportStarved()
{
    starvedOnServer_ = onSoundServer_;
    if (starvedOnServer_)
        reportToUser(config_, GuiMessageKind::Critical, LogLevel::Critical,
                     "Sound card \"{}\" delivers less than half of its audio through the sound server: the machine may "
                     "be short of processor time, or another of the server's clients may hang (such as a stopped "
                     "process), which ending that client or restarting the sound server mends",
                     openedName_);
    else
        reportToUser(config_, GuiMessageKind::Critical, LogLevel::Critical,
                     "Sound card \"{}\" delivers less than half of its audio: the machine may be short of processor "
                     "time, or the card, its connection or its driver may fail",
                     openedName_);
}

void PortAudioSoundcardStream::reportRecovered()
{
    config_->getLogger().log(1, LogLevel::Info, "{} delivers audio again",
                             starvedOnServer_ ? "The sound server" : "The sound card");
}

// A call that hangs (an open, stop or close of the card or of a stand-in, a
// re-initialisation, a question to the sound server) must not keep the card
// silent for the give-up limit while its ports are there. Under the name's lock.
void PortAudioSoundcardStream::nameCard()
{
    if (format_.mode == SoundcardMode::Input) wrapper_.setConfiguredCard(deviceName_);
}

std::string PortAudioSoundcardStream::deviceName()
{
    std::lock_guard lock(nameMutex_);
    return deviceName_;
}

std::optional<int32_t> PortAudioSoundcardStream::chooseDevice()
{
    onFallback_ = false;
    const std::string name = deviceName();
    // Only the card the stream was on can be lost: a card just named in its
    // place that is not there was never had.
    const std::string wasOn = std::exchange(cardOn_, {});
    const bool hadCard = !name.empty() && wasOn == name;
    const int32_t device = deviceIndex_.load();
    if (name.empty() || format_.mode != SoundcardMode::Input) {
        if (device >= 0) return device;
        return format_.mode == SoundcardMode::Output ? wrapper_.getDefaultOutputDevice() : wrapper_.defaultInputDevice();
    }
    if (const std::optional<int32_t> found = findConfiguredCard(name)) {
        cardOn_ = name;
        return found;
    }
    // A card whose client was killed can stop delivering before the server
    // takes its ports away: the watchdog's reopen then finds it gone before
    // any change of the graph said so, and it is just as lost.
    if (hadCard && onSoundServer_ && serverHasCard_ != true) sayCardLost(name);
    if (secondsSince(awaitedSince_) < timing_.cardGraceSeconds) return std::nullopt;
    return standIn(name);
}

// The stream is closed here, so a re-initialisation costs nothing; a device
// table this thread has just renewed is not renewed again.
std::optional<int32_t> PortAudioSoundcardStream::findConfiguredCard(const std::string& name)
{
    const bool renewed = std::exchange(tableRenewed_, false);
    // A card whose ports left the sound server is still in the device table
    // of the last initialisation: only the server knows it is gone.
    serverHasCard_ = wrapper_.serverHasInputDevice(name);
    if (serverHasCard_ == false) return std::nullopt;
    int32_t found = wrapper_.findInputDevice(name);
    if (found < 0 && !renewed) {
        wrapper_.reinitialize();
        found = wrapper_.findInputDevice(name);
    }
    if (found < 0) return std::nullopt;
    return found;
}

// A card the sound server has, but that PortAudio does not list (the server
// refused PortAudio's client), is there: it is never said to be missing.
int32_t PortAudioSoundcardStream::standIn(const std::string& name)
{
    const int32_t fallback = wrapper_.defaultInputDevice();
    onFallback_ = fallback >= 0;
    if (serverHasCard_ == true)
        logLimited(unreachedReports_, config_->getLogger(), LogLevel::Warning,
                   "Sound card \"{}\" is on the sound server, but PortAudio cannot reach it; {} until it can", name,
                   onFallback_ ? fmt::format("the default input device #{} stands in", fallback)
                               : std::string("no default input device stands in"));
    else if (onFallback_)
        logLimited(standInReports_, config_->getLogger(), LogLevel::Warning,
                   "Sound card \"{}\" is not present; the default input device #{} stands in until it is", name,
                   fallback);
    else
        logLimited(noStandInReports_, config_->getLogger(), LogLevel::Warning,
                   "Sound card \"{}\" is not present, nor a default input device", name);
    return fallback;
}

bool PortAudioSoundcardStream::resolveDirection(int32_t device, SoundcardMode direction,
                                                ResolvedStreamParameters& out)
{
    out = ResolvedStreamParameters{};
    const PaDeviceInfo* info = wrapper_.getDeviceInfo(device);
    if (!info) {
        if (reportToUserLimited(unknownDeviceReports_, config_, GuiMessageKind::Error, LogLevel::Error,
                                "Invalid sound device requested - device not found")) {
            config_->getLogger().log(1, LogLevel::Critical, "Invalid device index for {}: {}",
                                     format_.mode == SoundcardMode::Input ? "input" : "output", device);
        }
        return false;
    }
    const PaHostApiInfo* hostApi = wrapper_.getHostApiInfo(info->hostApi);
    if (!hostApi) {
        if (reportToUserLimited(unknownHostApiReports_, config_, GuiMessageKind::Error, LogLevel::Error,
                                "Invalid sound device requested - unknown host API")) {
            config_->getLogger().log(1, LogLevel::Critical, "Invalid host api for device #{}", device);
        }
        return false;
    }
    // The default latency follows the stream's mode: a stream with an input
    // direction takes the input latency for both.
    const double defaultLatency =
        format_.mode == SoundcardMode::Output ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
    const double latency = format_.suggestedLatency > 0.0 ? format_.suggestedLatency : defaultLatency;
    out = ResolvedStreamParameters{{device, 1, paFloat32, latency, nullptr}, hostApi, info, true};
    config_->getLogger().log(1, LogLevel::Info, "Opening {} device #{} (\"{}\" @ {})",
                             direction == SoundcardMode::Input ? "input" : "output", device, info->name, hostApi->name);
    return true;
}

bool PortAudioSoundcardStream::openStream(int32_t device)
{
    ResolvedStreamParameters input, output;
    if (format_.mode != SoundcardMode::Output && !resolveDirection(device, SoundcardMode::Input, input)) return false;
    if (format_.mode != SoundcardMode::Input && !resolveDirection(device, SoundcardMode::Output, output)) return false;
    const bool alsa = (input.valid && input.hostApi->type == paALSA) || (output.valid && output.hostApi->type == paALSA);
    const unsigned long frames = alsa ? kAlsaFramesPerBuffer : paFramesPerBufferUnspecified;
    const ResolvedStreamParameters& opened = input.valid ? input : output;
    onSoundServer_ = opened.hostApi->type == paJACK;
    openedName_ = fmt::format("{} ({})", opened.device->name, opened.hostApi->name);
    if (!callbackTarget_)
        callbackTarget_ =
            std::make_unique<StreamCallbackTarget>(&portAudioStreamCallback, &portAudioStreamFinishedCallback, this);
    PaError error = wrapper_.openStream(&stream_, input.valid ? &input.parameters : nullptr,
                                        output.valid ? &output.parameters : nullptr, kSampleRate, frames, paNoFlag,
                                        &StreamCallbackTarget::streamCallback, callbackTarget_.get());
    if (error != paNoError) {
        reportToUserLimited(openFailureReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                            "Failed to open soundcard stream: {}", wrapper_.errorText(error));
        stream_ = nullptr;
        return false;
    }
    error = wrapper_.setStreamFinishedCallback(stream_, &StreamCallbackTarget::streamFinished);
    if (error != paNoError) {
        reportToUser(config_, GuiMessageKind::Warning, LogLevel::Warning,
                     "Failed to correctly setup soundcard connection, soundcard handling may not work as expected");
        config_->getLogger().log(1, LogLevel::Warning, "Failed to register stream finished callback: {}",
                                 wrapper_.errorText(error));
    }
    error = wrapper_.startStream(stream_);
    if (error != paNoError) {
        reportToUserLimited(openFailureReports_, config_, GuiMessageKind::Error, LogLevel::Error,
                            "Failed to start soundcard stream: {}", wrapper_.errorText(error));
        return false;
    }
    openedAt_ = platform::monotonicNanoseconds();
    // The first pass asks whether the card feeds the stream, and whatever
    // else does, whatever changed meanwhile: the stream's ports are new.
    graphSeen_ = wrapper_.graphChanges() - 1;
    otherSources_.clear();
    // The watchdog counts from the start of this stream, not from the last block of the one before.
    lastCallbackTime_.store(openedAt_, std::memory_order_relaxed);
    onStreamStarted();
    return true;
}

void PortAudioSoundcardStream::stopStream()
{
    if (!stream_) return;
    const PaError error = wrapper_.stopStream(stream_);
    if (error != paNoError)
        config_->getLogger().log(1, LogLevel::Warning, "Failed to stop portaudio stream: {}",
                                 wrapper_.errorText(error));
}

void PortAudioSoundcardStream::closeStream()
{
    if (!stream_) return;
    config_->getLogger().log(1, LogLevel::Info, "Closing soundcard stream...");
    // A stream that cannot be stopped or closed (its sound server died) is
    // given up once its server's end is heard, or after the give-up limit
    // (shorter while the card's ports are on the server).
    const PaError error = wrapper_.closeStream(stream_);
    stream_ = nullptr;
    // A stream reopened in the same pass (its card's client restarted) starts
    // its window afresh: the seconds the card was away are no delivery of it.
    delivery_.endStream();
    if (error == paNoError) return;
    // The message names an output stream whatever the direction: the text
    // users and their log filters know.
    config_->getLogger().log(1, LogLevel::Error, "Failed to close soundcard output stream: {}",
                             wrapper_.errorText(error));
    // The library may go on calling the stream (a server that runs on under
    // a library left after an abort): from now on its calls reach nothing.
    StreamCallbackTarget::retire(std::move(callbackTarget_));
}

void PortAudioSoundcardStream::deliverBlock(unsigned long frames)
{
    lastCallbackTime_.store(platform::monotonicNanoseconds(), std::memory_order_relaxed);
    deliveredFrames_.fetch_add(frames, std::memory_order_relaxed);
}

void PortAudioSoundcardStream::reportStatus(const PaStreamCallbackTimeInfo* timeInfo,
                                            PaStreamCallbackFlags statusFlags)
{
    const PaStreamCallbackFlags fresh = statusFlags & ~previousStatus_;
    previousStatus_ = statusFlags;
    if (fresh == 0) return;
    const double now = timeInfo ? timeInfo->currentTime : 0.0;
    for (size_t i = 0; i < std::size(kStatusTexts); ++i) {
        if (!(fresh & kStatusTexts[i].flag)) continue;
        statusTimes_[i].store(now, std::memory_order_relaxed);
        statusCounts_[i].fetch_add(1, std::memory_order_release);
    }
}

void PortAudioSoundcardStream::logStatusReports()
{
    TarvoLogger::Logger& logger = config_->getLogger();
    for (size_t i = 0; i < std::size(kStatusTexts); ++i) {
        const uint32_t count = statusCounts_[i].exchange(0, std::memory_order_acquire);
        const double time = statusTimes_[i].load(std::memory_order_relaxed);
        // Each occurrence goes to the limiter, which counts those it holds back.
        for (uint32_t n = 0; n < count; ++n) {
            if (!admitLogged(statusReports_[i], logger, LogLevel::Warning)) continue;
            const std::string text = fmt::format(fmt::runtime(kStatusTexts[i].text), time);
            statusReports_[i].remember("{}", fmt::make_format_args(text));
            logger.log(1, LogLevel::Warning, "{}", text);
        }
    }
}

int PortAudioSoundcardStream::audioCallback(const float*, unsigned long frames,
                                            const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags)
{
    deliverBlock(frames);
    reportStatus(timeInfo, statusFlags);
    return running_.load() ? paContinue : paComplete;
}

void PortAudioSoundcardStream::onStreamFinished()
{
    config_->getLogger().log(1, LogLevel::Warning, "Soundcard callback stopped");
    reopen_.store(true);
}

int PortAudioSoundcardStream::portAudioStreamCallback(const void* input, void* output, unsigned long frames,
                                                      const PaStreamCallbackTimeInfo* timeInfo,
                                                      PaStreamCallbackFlags statusFlags, void* userData)
{
    // One channel: nothing is played, and PortAudio's buffer holds whatever it held before.
    if (output) std::fill_n(static_cast<float*>(output), frames, 0.0f);
    return static_cast<PortAudioSoundcardStream*>(userData)->audioCallback(static_cast<const float*>(input), frames,
                                                                           timeInfo, statusFlags);
}

void PortAudioSoundcardStream::portAudioStreamFinishedCallback(void* userData)
{
    static_cast<PortAudioSoundcardStream*>(userData)->onStreamFinished();
}
