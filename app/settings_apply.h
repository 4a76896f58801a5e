#pragma once

#include "config/encoder_settings.h"
#include "web/actions/web_action_host.h"

#include <cstdint>

class EngineControl;
class OldSamples;
class ParamTree;
class TarvocomInstanceConfig;

// The copy of every value last handed to the engine; a value equal to it is
// not written again. The initial values make the first apply write every
// setting that differs from the configuration's own start values, and hand a
// device to the controller in any case.
struct AppliedSettings {
    bool streamOn = false;
    int32_t streamFormat = -1;
    float inputGain = -1.0f;
    // destinationId: -1 none, an id when added, -2 after an erase. The web's
    // destination insert and remove move these along with the entries.
    AppliedDestination outputs[kOutputCount];
    bool plusMode = false;
    bool variableBitrate = false;
    int32_t vbrNoiseLevel = -1;
    int32_t vbrMaxBitrate = 0;
    int32_t bitrate = -1;
    float resetInterval = -1.0f;
    bool protectStream = false;
    int32_t redundancyDelay = 0;
    int32_t redundancyOverhead = 0;
    int32_t rateLimit = 0;
    uint8_t tiltEnabled = 0;
    float tiltRc = 5.0f;
    uint8_t gpsEnabled = 0;
    int32_t gpsPort = -1;
    char gpsDeviceName[257] = {};
    float gpsDelay = 0.0f;
    int32_t inputDevice = -2;
    int32_t sampleRate = -1;
};

// Where an apply writes: the configuration the engine threads read, the
// engine's controls, the container (for the adapter names of the outputs;
// may be null) and the two sample histories (may be null).
struct ApplyTargets {
    TarvocomInstanceConfig& config;
    EngineControl& engine;
    const ParamTree* tree;
    OldSamples* waveHistory;
    OldSamples* mpxHistory;
};

// Compares the engine settings with the applied copy and hands every change
// to the engine: values into the configuration, destination changes, the
// input device and the on/off state. Writes s.streamBitrate and
// s.keyAvailable. Two applies must not overlap.
void applyRuntimeSettings(EncoderSettings& s, AppliedSettings& a, const ApplyTargets& targets);
