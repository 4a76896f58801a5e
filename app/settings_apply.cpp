#include "app/settings_apply.h"

#include "app/engine_control.h"
#include "config/instance_config.h"
#include "params/old_samples.h"
#include "params/param_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kInterfaceParamBase = 4653;
constexpr int32_t kDeviceParam = 9051;
constexpr int32_t kErasedDestination = -2;
constexpr std::size_t kHostLength = 64;
constexpr std::size_t kGpsNameLength = 256;
constexpr std::string_view kNoAddress = "Destination {} is switched on but has no IP address";

// Copies at most limit characters and ends the copy; to holds limit + 1.
void copyBounded(char* to, const char* from, std::size_t limit)
{
    const std::size_t n = strnlen(from, limit);
    std::memcpy(to, from, n);
    to[n] = 0;
}

template <class Target, class T>
void store(Target& target, T v)
{
    target = v;
}

// The engine takes its rates in their unit types.
template <class Rate>
void store(std::atomic<Rate>& target, int32_t v)
{
    target = Rate{v};
}

// Stores v in the applied copy and the configuration when it differs from
// the copy; a NaN always counts as a change. Returns whether it changed.
template <class T, class Target>
bool applyValue(T v, T& applied, Target& target)
{
    if (v == applied) return false;
    applied = v;
    store(target, v);
    return true;
}

// A rate goes into the configuration in its unit's type.
template <class Unit>
bool applyRate(int32_t v, int32_t& applied, std::atomic<Unit>& target)
{
    if (v == applied) return false;
    applied = v;
    target = Unit{v};
    return true;
}

template <class T, class Target>
bool applyFlag(T v, T& applied, Target& target)
{
    if (v == applied) return false;
    applied = v;
    target = v != 0;
    return true;
}

bool outputChanged(const EncoderSettings& s, const AppliedDestination& a, int i, bool on)
{
    if (!on) return a.enabled;
    if ((s.outputEnabled[i] != 0) != a.enabled) return true;
    return a.enabled && (std::strncmp(s.outputHost[i], a.address, kHostLength) != 0 ||
                         s.outputInterface[i] != a.adapter || s.outputPort[i] != a.port);
}

// The text the settings file stores for an entry; empty without a container.
std::string storedText(const ApplyTargets& t, int32_t id)
{
    if (!t.tree) return "";
    const Param* entry = t.tree->findById(id);
    char text[300];
    const char* stored = entry ? entry->storageText(0, text) : nullptr;
    return stored ? stored : "";
}

// The text the settings file stores for the output's adapter; empty for automatic.
std::string interfaceName(const ApplyTargets& t, int i, int32_t interfaceValue)
{
    return interfaceValue == -1 ? "" : storedText(t, kInterfaceParamBase + i);
}

void applyOutput(EncoderSettings& s, AppliedDestination& a, const ApplyTargets& t, int i, bool on)
{
    if (!outputChanged(s, a, i, on)) return;
    if (a.destinationId >= 0) {
        t.engine.queueDestinationErase(a.destinationId);
        a.destinationId = kErasedDestination;
    }
    a.enabled = on && s.outputEnabled[i] != 0;
    if (!a.enabled) return;
    copyBounded(a.address, s.outputHost[i], kHostLength);
    a.adapter = s.outputInterface[i];
    a.port = s.outputPort[i];
    // Switched on before its address was typed: there is nothing to look up
    // yet. The address typed next is a change, which adds the destination.
    if (a.address[0] == '\0') {
        t.config.guiMessages.post(GuiMessageKind::Warning, kNoAddress, i + 1);
        t.config.getLogger().log(1, TarvoLogger::LogLevel::Warning, kNoAddress, i + 1);
        return;
    }
    a.destinationId = t.engine.queueDestinationAdd(a.address, std::to_string(a.port), interfaceName(t, i, a.adapter));
}

void applySoundcard(const EncoderSettings& s, AppliedSettings& a, const ApplyTargets& t)
{
    auto& c = t.config;
    if (s.inputDevice != a.inputDevice) {
        a.inputDevice = s.inputDevice;
        c.stream.gpsResetRequest = true;
        // -1 is the stand-in entry of an empty device list, which names no device.
        t.engine.changeSoundcard(s.inputDevice, s.inputDevice == -1 ? "" : storedText(t, kDeviceParam));
    }
    if (s.sampleRate != a.sampleRate) {
        for (OldSamples* history : {t.waveHistory, t.mpxHistory})
            if (history) history->setRates(static_cast<float>(s.sampleRate));
        a.sampleRate = s.sampleRate;
        c.sampleRate = s.sampleRate;
        c.stream.gpsResetRequest = true;
    }
}

void applyRedundancyAndRate(EncoderSettings& s, AppliedSettings& a, StreamSettings& c)
{
    const bool redundancyOff = s.redundancyDelay == 0 || s.redundancyOverhead == 0;
    applyValue(redundancyOff ? 0 : s.redundancyDelay, a.redundancyDelay, c.redundancyDelay);
    applyValue(redundancyOff ? 0 : s.redundancyOverhead, a.redundancyOverhead, c.redundancyOverhead);

    int32_t total = a.bitrate * 1000;
    if (a.redundancyOverhead >= 1 && a.redundancyDelay >= 1)
        total = total * (a.redundancyOverhead + a.redundancyDelay) / a.redundancyDelay;
    s.streamBitrate = (total + 999) / 1000;
    const int32_t limit = s.rateLimitOn ? (s.streamBitrate + s.rateLimitMargin) * 1000 : 0;
    applyRate(limit, a.rateLimit, c.rateLimit);
}

void applyGps(const EncoderSettings& s, AppliedSettings& a, TarvocomInstanceConfig& config)
{
    StreamSettings& c = config.stream;
    bool reset = applyFlag(s.gpsEnabled, a.gpsEnabled, c.gpsEnabled);
    if (std::strncmp(s.gpsDeviceName, a.gpsDeviceName, kGpsNameLength) != 0) {
        copyBounded(a.gpsDeviceName, s.gpsDeviceName, kGpsNameLength);
        c.gpsDeviceName.set(a.gpsDeviceName);
        reset = true;
    }
    reset = applyValue(s.gpsPort, a.gpsPort, c.gpsPort) || reset;
    if (reset) c.gpsResetRequest = true;
    applyValue(s.gpsDelay, a.gpsDelay, c.gpsDelay);
}

} // namespace

void applyRuntimeSettings(EncoderSettings& s, AppliedSettings& a, const ApplyTargets& t)
{
    StreamSettings& c = t.config.stream;
    applyValue(s.streamFormat, a.streamFormat, c.streamFormat);
    const bool plus = a.streamFormat >= 3 && s.plusMode != 0;
    const int32_t rate = plus ? s.bitratePlus : (a.streamFormat == 0 ? s.bitrate : s.bitrateV2);
    applyRate(rate, a.bitrate, c.bitrate);
    applyValue(plus, a.plusMode, c.plusMode);
    applyValue(plus && s.variableBitrate != 0, a.variableBitrate, c.variableBitrate);
    applyValue(s.vbrNoiseLevel, a.vbrNoiseLevel, c.vbrNoiseLevel);
    applyValue(s.vbrMaxBitrate, a.vbrMaxBitrate, c.vbrMaxBitrate);

    // A bit rate that matches none of its options is -9999 and switches the stream off.
    const bool on = s.streamEnabled != 0 && a.bitrate >= 1;
    for (int i = 0; i < kOutputCount; ++i) applyOutput(s, a.outputs[i], t, i, on);

    applySoundcard(s, a, t);
    applyFlag(s.tiltEnabled, a.tiltEnabled, c.tiltEnabled);
    applyValue(s.tiltRc, a.tiltRc, c.tiltRc);
    applyValue(s.inputGain, a.inputGain, c.inputGain);
    applyRedundancyAndRate(s, a, c);

    applyValue(s.resetInterval, a.resetInterval, c.resetInterval);
    s.keyAvailable = !c.streamKeyText.empty() || !c.pendingKeyText.empty();
    applyValue(s.protectStream != 0 && s.keyAvailable != 0, a.protectStream, c.protectStream);
    applyGps(s, a, t.config);

    if (on == a.streamOn) return;
    t.engine.requestEnabled(on);
    if (on) a.streamOn = true;
    else a = AppliedSettings();
}
