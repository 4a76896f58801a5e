#include "audio/device/portaudio_initializer.h"

#include "audio/device/audio_library_messages.h"
#include "audio/device/portaudio_backend.h"
#include "config/instance_config.h"
#include "config/user_report.h"

using TarvoLogger::LogLevel;

PortaudioInitializer::PortaudioInitializer(PortaudioBackend& backend, TarvocomInstanceConfig* config,
                                           std::function<void()> onServerLost)
    : backend_(backend), config_(config)
{
    silenceAudioLibraryMessages();
    const PaError error = backend_.initialize();
    // PortAudio's JACK host sets a handler of its own while it initialises.
    silenceAudioLibraryMessages();
    if (error == paNoError) {
        initialised_ = true;
        watch_ = backend_.watchSoundServer(std::move(onServerLost));
        return;
    }
    const char* text = backend_.errorText(error);
    reportToUser(config_, GuiMessageKind::Critical, LogLevel::Critical, "Failed to initialize portaudio: {}", text);
    reportToUser(config_, GuiMessageKind::Warning, LogLevel::Warning, "Cannot list audio devices...");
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

PortaudioInitializer::~PortaudioInitializer()
{
    watch_.reset();
    if (!initialised_) return;
    const PaError error = backend_.terminate();
    if (error != paNoError)
        config_->getLogger().log(1, LogLevel::Error, "Failed to terminate portaudio: {}", backend_.errorText(error));
}
