/*
 * Asks PortAudio which devices are usable and finds single devices by probe or by text. The probe
 * resolves the device and host API records, then queries format support for each wanted direction;
 * the device list and the default input search rely on it. The searches by label and by fixed name
 * compare text and query no formats. Scans run up from index 0, so the lowest match wins, and -1
 * says that nothing was found.
 */
#include "audio/device/portaudio_wrapper.h"

#include "config/instance_config.h"

#include <cstring>
#include <fmt/format.h>

// The sound devices that can deliver (or take) one channel of 32-bit floats at
// 192000 Hz, as the settings offer them.

namespace {
using TarvoLogger::LogLevel;

// How the settings name a device.
std::string deviceLabel(const PaDeviceInfo& info, const PaHostApiInfo& hostApi)
{
    return fmt::format("{} ({})", info.name, hostApi.name);
}
} // namespace

// Null info or hostApi is looked up here; records that a caller passes must belong to the device,
// since nothing compares them. Without a config a failed lookup returns false silently.
bool PortaudioWrapper::probeDevice(SoundcardMode mode, int device, const PaDeviceInfo* info,
                                   const PaHostApiInfo* hostApi)
{
    if (!info) info = getDeviceInfo(device);
    if (!info) {
        if (config_) {
            std::lock_guard lock(lookupReportsMutex_);
            logLimited(unknownDeviceReports_, config_->getLogger(), LogLevel::Warning, "Unknown audio device {:d}",
                       device);
        }
        return false;
    }
    if (!hostApi) hostApi = getHostApiInfo(info->hostApi);
    if (!hostApi) {
        if (config_) {
            std::lock_guard lock(lookupReportsMutex_);
            logLimited(unknownHostApiReports_, config_->getLogger(), LogLevel::Warning,
                       "Unknown host api {} for device {}", info->hostApi, device);
        }
        return false;
    }
    const PaStreamParameters parameters{device, 1, paFloat32, 0.0, nullptr};
    // The mode test comes first, so an unwanted direction costs no format query. Duplex queries
    // both and accepts a device that supports either one.
    const bool input = mode != SoundcardMode::Output && isFormatSupported(&parameters, nullptr) == paFormatIsSupported;
    const bool output = mode != SoundcardMode::Input && isFormatSupported(nullptr, &parameters) == paFormatIsSupported;
    switch (mode) {
    case SoundcardMode::Input: return input && info->maxInputChannels != 0;
    case SoundcardMode::Output: return output && info->maxOutputChannels != 0;
    default: return input || output;
    }
}

std::vector<SoundDeviceEntry> PortaudioWrapper::buildDeviceList(SoundcardMode mode)
{
    std::vector<SoundDeviceEntry> list;
    if (mode == SoundcardMode::Duplex) return list;
    const int count = getDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = getDeviceInfo(i);
        const PaHostApiInfo* hostApi = info ? getHostApiInfo(info->hostApi) : nullptr;
        if (!probeDevice(mode, i, info, hostApi)) continue;
        std::string name = deviceLabel(*info, *hostApi);
        // Label and name are the same text, and findInputDevice builds it the same way, so a
        // stored name leads back to its device.
        list.push_back(SoundDeviceEntry{i, name, name});
    }
    return list;
}

int PortaudioWrapper::findRaspberryPiDevice()
{
    const int count = getDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = getDeviceInfo(i);
        if (info != nullptr && info->name != nullptr && std::strcmp(info->name, "snd_rpi_wsp") == 0) return i;
    }
    return -1;
}

int PortaudioWrapper::defaultInputDevice()
{
    const int device = getDefaultInputDevice();
    // The default device still has to pass the probe; if it fails, or the index is negative, the
    // first device that passes is taken.
    if (device >= 0 && probeDevice(SoundcardMode::Input, device, nullptr, nullptr)) return device;
    const int count = getDeviceCount();
    for (int i = 0; i < count; ++i)
        if (probeDevice(SoundcardMode::Input, i, nullptr, nullptr)) return i;
    return -1;
}

int PortaudioWrapper::findInputDevice(const std::string& label)
{
    const int count = getDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = getDeviceInfo(i);
        const PaHostApiInfo* hostApi = info ? getHostApiInfo(info->hostApi) : nullptr;
        // The whole text has to match, host API part included: "USB Audio" does not find "USB
        // Audio (ALSA)".
        if (hostApi && info->maxInputChannels > 0 && deviceLabel(*info, *hostApi) == label) return i;
    }
    return -1;
}
