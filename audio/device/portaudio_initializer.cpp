#include "audio/device/portaudio_initializer.h"

#include "audio/device/audio_library_messages.h"
#include "audio/device/portaudio_backend.h"
#include "config/instance_config.h"
#include "config/user_report.h"
#include "platform/kept_for_good.h"

#include <utility>

using TarvoLogger::LogLevel;

PortaudioInitializer::PortaudioInitializer(PortaudioBackend& backend, TarvocomInstanceConfig* config,
                                           const std::function<void(ServerLoss)>& onServerLost,
                                           std::function<void()> onGraphChanged,
                                           std::function<void(SoundServerWatch*)> watchShown,
                                           RepeatLimiter& refusalReports)
    : backend_(backend),
      config_(config),
      onServerLost_([ended = serverEnded_, onServerLost](ServerLoss loss) {
          ended->store(true);
          onServerLost(loss);
      }),
      onGraphChanged_(std::move(onGraphChanged)),
      showWatch_(std::move(watchShown)),
      refusalReports_(refusalReports)
{
    silenceAudioLibraryMessages();
    // PortAudio's client joins the server while no other client of this
    // process is on it. libjack keeps one table of the server's wake-up
    // objects per process, by client number, and every client of the
    // process updates it from its own notices: a client opened beside
    // another can find its number's entry still holding the object of a
    // client that has just left under that number, wait on it, and never
    // run. The watch joins after it, which must be on that very server.
    const PaError error = backend_.initialize();
    // PortAudio's JACK host sets a handler of its own while it initialises.
    silenceAudioLibraryMessages();
    if (error != paNoError) {
        const char* text = backend_.errorText(error);
        reportToUser(config_, GuiMessageKind::Critical, LogLevel::Critical, "Failed to initialize portaudio: {}", text);
        reportToUser(config_, GuiMessageKind::Warning, LogLevel::Warning, "Cannot list audio devices...");
        return;
    }
    initialised_ = true;
    watchServerReached();
}

// Kept without a server too: it can tell when one has come. The server
// PortAudio reached has ended when the watch finds another of the same name
// in its place, without PortAudio's client. One that did not take the watch
// (refused its client or its activation) may have ended while the watch
// connected, before it listened for the end, or may be too busy to answer in
// time: it counts as ended, since its end could no longer be heard.
void PortaudioInitializer::watchServerReached()
{
    watch_ = backend_.watchSoundServer([lost = onServerLost_] { lost(ServerLoss::Ended); }, onGraphChanged_);
    if (const std::optional<ServerLoss> loss = lossAtWatch()) onServerLost_(*loss);
    if (serverEnded_->load()) abandon();
    else showWatch(true);
    sayLibraryRefused();
}

// PortAudio lists no device of a server that refused its client: the card
// would be said to be missing while the server that has it runs.
void PortaudioInitializer::sayLibraryRefused()
{
    if (!watch_ || backend_.reachesSoundServer() || !(watch_->watching() || watch_->refusedWhileRunning())) return;
    reportToUserLimited(refusalReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                        "The sound server runs but did not take PortAudio's client: all of its client places may be "
                        "taken, or it is too busy. Its sound cards are not listed until PortAudio is initialised again");
}

std::optional<ServerLoss> PortaudioInitializer::lossAtWatch() const
{
    if (!watch_) return std::nullopt;
    if (watch_->stranded()) return ServerLoss::WatchRefused;
    if (!backend_.reachesSoundServer()) return std::nullopt;
    if (!watch_->watching())
        return watch_->refusedWhileRunning() ? ServerLoss::WatchRefusedWhileRunning : ServerLoss::WatchRefused;
    if (!watch_->watchesLibrary()) return ServerLoss::Ended;
    return std::nullopt;
}

void PortaudioInitializer::showWatch(bool shown)
{
    showWatch_(shown && watch_ && watch_->watching() ? watch_.get() : nullptr);
}

void PortaudioInitializer::abandon()
{
    initialised_ = false;
    showWatch(false);
    // Left on a server that ended: closing the watch's client there crashes
    // inside libjack, and its notification thread may still call it.
    if (watch_) platform::keepForGood(std::move(watch_));
}

void PortaudioInitializer::leaveServer()
{
    if (serverEnded_->load()) return;
    showWatch(false);
    watch_.reset();
}

void PortaudioInitializer::settle(const std::function<void()>& change)
{
    if (watch_) watch_->settle(change);
    else change();
}

std::optional<bool> PortaudioInitializer::serverHasInputDevice(const std::string& label)
{
    if (!watch_) return std::nullopt;
    return watch_->hasInputDevice(label);
}

std::optional<bool> PortaudioInitializer::serverFeedsLibrary(const std::string& label)
{
    if (!watch_) return std::nullopt;
    return watch_->feedsLibrary(label);
}

std::vector<std::string> PortaudioInitializer::serverOtherSources(const std::string& label)
{
    if (!watch_) return {};
    return watch_->otherSources(label);
}

PaError PortaudioInitializer::terminate()
{
    if (serverEnded_->load()) abandon();
    if (!initialised_) return paNoError;
    initialised_ = false;
    PaError error = paNoError;
    const auto leave = [&] { error = backend_.terminate(); };
    if (watch_) watch_->settleLeave(leave);
    else leave();
    return error;
}

void PortaudioInitializer::sayTerminationFailed(PortaudioBackend& backend, TarvocomInstanceConfig* config,
                                               PaError error)
{
    if (error != paNoError)
        config->getLogger().log(1, LogLevel::Error, "Failed to terminate portaudio: {}", backend.errorText(error));
}

// PortAudio's client of the sound server leaves first, then the watch's,
// which hears the server's end until the last. On a server that ended
// neither is touched: no call reaches a dead server.
PortaudioInitializer::~PortaudioInitializer()
{
    sayTerminationFailed(backend_, config_, terminate());
    showWatch(false);
    watch_.reset();
}
