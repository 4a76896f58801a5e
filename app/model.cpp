/*
 * Builds and tears down the parts that share one configuration, and gathers from them what the
 * parameter tree needs. The paths are located first because the encoder host sets up its log from
 * them. Teardown begins with the host, which uses the settings and the configuration.
 */
#include "app/model.h"

#include "audio/device/portaudio_wrapper.h"
#include "audio/device/sound_device_sort.h"
#include "config/instance_config.h"
#include "config/status_sink.h"
#include "params/option_tables.h"

#include <vector>

namespace {

// The usable input devices, in the order the settings offer them.
std::vector<SoundDeviceOption> sortedInputDevices()
{
    const std::vector<SoundDeviceEntry> devices = PortaudioWrapper::instance().buildDeviceList(SoundcardMode::Input);
    std::vector<OptionEntry> entries;
    entries.reserve(devices.size());
    // The c_str() pointers hold only while devices stays alive and unchanged, so it must outlast
    // the sorting and the copying loop below.
    for (const SoundDeviceEntry& device : devices)
        entries.push_back({device.index, device.name.c_str(), device.label.c_str(), 0});
    sortDeviceList(entries.data(), static_cast<int32_t>(entries.size()));
    std::vector<SoundDeviceOption> options;
    options.reserve(entries.size());
    for (const OptionEntry& entry : entries) options.push_back({entry.value, entry.valueText, entry.label});
    return options;
}

} // namespace

ModelCommon::ModelCommon(const ConfigPaths::Environment& environment)
{
    configPaths_.locate(environment);
    config_ = std::make_shared<TarvocomInstanceConfig>();
    status_ = std::make_shared<StandaloneTarvocomStatus>(*config_);
    config_->status = status_;
    encoderSettings_ = std::make_unique<EncoderSettings>();
    encoderHost_ = std::make_unique<EncoderHost>(*encoderSettings_, configPaths_, *config_);
    networkAdapters_ = std::make_unique<NetworkAdapterList>(config_.get());
}

ModelCommon::~ModelCommon()
{
    // The host's destructor joins the control thread and stops the sound library, so neither is
    // running when the settings and configuration it refers to are released.
    encoderHost_.reset();
    encoderSettings_.reset();
    networkAdapters_.reset();
    // Drops the link made in the constructor while both objects still exist.
    config_->status.reset();
    config_.reset();
    status_.reset();
}

TarvoLogger::Logger& ModelCommon::logger() { return config_->getLogger(); }

// The result holds bare pointers into this model and must not be used after it is gone.
ParamTreeSources ModelCommon::paramTreeSources()
{
    ParamTreeSources sources;
    sources.engine = encoderSettings_.get();
    sources.web = &web_;
    // Adapters already listed are reused, whereas the input devices are asked for at every call,
    // from the sound library that the encoder host's constructor started.
    if (!networkAdapters_->listed()) networkAdapters_->refresh();
    for (const NetworkAdapter& adapter : networkAdapters_->adapters()) sources.adapterNames.push_back(adapter.name);
    sources.inputDevices = sortedInputDevices();
    sources.waveHistory = encoderHost_->waveHistory().get();
    sources.mpxHistory = encoderHost_->mpxHistory().get();
    sources.logger = &config_->getLogger();
    return sources;
}
