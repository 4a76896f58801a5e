/*
 * Connects the control thread to the sound card. changeSoundcard() builds the source on its first
 * call and links it with the pipeline; from then on enable() and disable(), called on the control
 * thread, start and stop it. Destination changes do not pass through that thread but go straight
 * to the sender's queue.
 */
#include "app/encoder_controller.h"

#include "app/transform_setup.h"
#include "audio/device/portaudio_wrapper.h"
#include "audio/device/soundcard_audio_source.h"
#include "config/instance_config.h"

#include <cstdlib>
#include <ctime>

namespace {

using TarvoLogger::LogLevel;

// Runs before the sender is built: it draws its first sample counter from the
// C generator, seeded with the time here.
TarvocomInstanceConfig* startingUp(TarvocomInstanceConfig* config)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    config->getLogger().log(1, LogLevel::Info, "Starting Tarvocom {} / build {}", "4.0.1", "16b78164");
    prepareTransforms();
    return config;
}

} // namespace

// Passing the configuration through startingUp() makes its work run while the argument of
// trpSender_, the first member, is evaluated.
TarvocomStandaloneEncoderController::TarvocomStandaloneEncoderController(TarvocomInstanceConfig* config)
    : TarvocomStandaloneController(config), trpSender_(startingUp(config)),
      pipeline_(std::make_unique<BlockPipeline>(config, &packetWriter_))
{
}

TarvocomStandaloneEncoderController::~TarvocomStandaloneEncoderController()
{
    // The thread is joined here, while the overrides it calls and source_ still exist; the base
    // destructor would be too late, and its own stop() and join() then find nothing to do.
    stop();
    join();
    if (source_) source_->stop();
    source_.reset();
}

void TarvocomStandaloneEncoderController::setSoundcardFailureMode(int32_t mode)
{
    if (!source_) {
        config_->getLogger().log(1, LogLevel::Critical,
                                 "Attempt to change soundcard failure mode without setting source mode!");
        return;
    }
    source_->setExitOnFailure(mode != 0);
}

void TarvocomStandaloneEncoderController::enable()
{
    // changeSoundcard() has to come before the first on request: the control thread counts a
    // request as handled even when it ends here, so a second on request would not try again
    // without an off between them.
    if (!source_) {
        config_->getLogger().log(1, LogLevel::Critical, "Attempt to enable Tarvocom without setting source mode!");
        return;
    }
    source_->start();
}

void TarvocomStandaloneEncoderController::disable()
{
    if (source_) source_->stop();
}

void TarvocomStandaloneEncoderController::changeSoundcard(int32_t deviceIndex, const std::string& deviceName)
{
    if (source_) {
        source_->changeDevice(deviceIndex, deviceName);
        return;
    }
    source_ = std::make_unique<SoundcardAudioSource>(config_, pipeline_.get(), deviceIndex,
                                                     PortaudioWrapper::instance(), deviceName);
    // The source takes the pipeline in its constructor, so the link back can only be made once the
    // source exists.
    pipeline_->attachSource(source_.get());
}

int32_t TarvocomStandaloneEncoderController::queueDestinationAdd(const std::string& host, const std::string& port,
                                                                 const std::string& interfaceName)
{
    return trpSender_.queueDestinationAdd(host, port, interfaceName, true);
}

void TarvocomStandaloneEncoderController::queueDestinationErase(int32_t destinationId)
{
    trpSender_.queueDestinationErase(destinationId);
}
