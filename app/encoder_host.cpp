#include "app/encoder_host.h"

#include "app/config_paths.h"
#include "audio/device/portaudio_wrapper.h"
#include "audio/interface_sample_hook.h"
#include "config/instance_config.h"
#include "params/old_samples.h"
#include "transport/stream_protector.h"

#include <system_error>

EncoderHost::EncoderHost(EncoderSettings& settings, const ConfigPaths& paths, TarvocomInstanceConfig& config)
    : config_(config), settings_(settings), logSession_(config.getLogger(), config.logFolderLimitMiB)
{
    logSession_.setUpLogging(paths.logPath());
    // The sound library lives as long as this host's log session, so that
    // what it says at its start and at its leave is written there.
    PortaudioWrapper::instance().start(&config);
    controller_ = std::make_shared<TarvocomStandaloneEncoderController>(&config);
    controller_->start();
    waveHistory_ = std::make_shared<OldSamples>(true);
    mpxHistory_ = std::make_shared<OldSamples>(false);
    config.mpxSampleHook = std::make_shared<InterfaceSampleHook>(mpxHistory_);
    config.waveSampleHook = std::make_shared<InterfaceSampleHook>(waveHistory_);
}

EncoderHost::~EncoderHost()
{
    controller_->stop();
    try {
        controller_->join();
    } catch (const std::system_error& error) {
        config_.getLogger().log(1, TarvoLogger::LogLevel::Warning, "Failed to join thread: {}", error.what());
    }
    controller_.reset();
    waveHistory_.reset();
    mpxHistory_.reset();
    // With the stream closed, the sound library leaves while this host's log
    // session still writes: a leave given up is said there.
    PortaudioWrapper::instance().stop();
}

void EncoderHost::applyRuntimeSettings()
{
    ::applyRuntimeSettings(settings_, applied_,
                           {config_, *controller_, paramTree_, waveHistory_.get(), mpxHistory_.get()});
}

void EncoderHost::setStreamKey(const char* key)
{
    config_.stream.pendingKeyText.set(key);
    applyRuntimeSettings();
}

bool EncoderHost::checkStreamKey(const char* key)
{
    StreamProtector checker(&config_);
    return checker.checkKey(key);
}
