#pragma once

#include "app/config_paths.h"
#include "app/encoder_host.h"
#include "params/param_tree.h"
#include "params/settings_host.h"
#include "platform/non_copyable.h"
#include "transport/net/network_adapter_list.h"

#include <atomic>
#include <memory>

class StandaloneTarvocomStatus;

// The top-level model, one per process: the settings-file locations, the
// web-interface settings, the shared configuration with its logger, the
// status sink, the engine settings and the engine host with its controller,
// and the network adapters. Building it brings the engine up (logging,
// PortAudio service, control, send and destination threads); deleting it
// takes everything down again in the reverse order.
class ModelCommon final : public SettingsHost, NonCopyable {
public:
    explicit ModelCommon(const ConfigPaths::Environment& environment);
    ~ModelCommon();

    EncoderSettings& encoderSettings() override { return *encoderSettings_; }
    WebInterfaceSettings& webInterfaceSettings() override { return web_; }
    void setStreamKey(const char* key) override { encoderHost_->setStreamKey(key); }
    void applyRuntimeSettings() override { encoderHost_->applyRuntimeSettings(); }

    // What the parameter container is built from: the engine and web
    // defaults, the input devices and adapters found now, the two histories.
    ParamTreeSources paramTreeSources();

    const ConfigPaths& configPaths() const { return configPaths_; }
    TarvocomInstanceConfig& config() { return *config_; }
    EncoderHost& encoderHost() { return *encoderHost_; }
    TarvoLogger::Logger& logger();

    // Set once the start-up load of the settings file is done.
    std::atomic<bool> settingsLoaded{false};

private:
    ConfigPaths configPaths_;
    WebInterfaceSettings web_;
    std::shared_ptr<TarvocomInstanceConfig> config_;
    std::shared_ptr<StandaloneTarvocomStatus> status_;
    std::unique_ptr<EncoderSettings> encoderSettings_;
    std::unique_ptr<EncoderHost> encoderHost_;
    std::unique_ptr<NetworkAdapterList> networkAdapters_;
};
