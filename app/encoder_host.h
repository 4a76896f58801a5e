#pragma once

#include "app/encoder_controller.h"
#include "app/settings_apply.h"
#include "logging/log_session.h"
#include "platform/non_copyable.h"

#include <memory>
#include <span>

class ConfigPaths;
class OldSamples;
class ParamTree;

// Joins the parameter side to the running engine: sets up logging, builds and
// starts the one controller, builds the two sample histories and taps them
// into the audio input, and applies changed settings to the engine.
class EncoderHost : NonCopyable {
public:
    EncoderHost(EncoderSettings& settings, const ConfigPaths& paths, TarvocomInstanceConfig& config);
    // Stops and joins the control thread, stops the logger, then releases the
    // controller (source, then sender) and the histories.
    ~EncoderHost();

    // Set once the settings file is loaded; gives the outputs their adapter names.
    void setParamTree(const ParamTree* tree) { paramTree_ = tree; }

    // Hands every changed engine setting to the engine. Callers serialise it.
    void applyRuntimeSettings();
    // Makes the text the pending stream key text, then applies.
    void setStreamKey(const char* key);
    // A typed key: true when it is 32 hexadecimal digits; otherwise it is
    // reported. Changes nothing.
    bool checkStreamKey(const char* key);

    TarvocomStandaloneEncoderController& controller() { return *controller_; }
    // The destinations as last applied, for the web's destination insert and remove.
    std::span<AppliedDestination> appliedDestinations() { return applied_.outputs; }
    const std::shared_ptr<OldSamples>& waveHistory() const { return waveHistory_; }
    const std::shared_ptr<OldSamples>& mpxHistory() const { return mpxHistory_; }

private:
    TarvocomInstanceConfig& config_;
    EncoderSettings& settings_;
    const ParamTree* paramTree_ = nullptr;
    LogSession logSession_;
    std::shared_ptr<TarvocomStandaloneEncoderController> controller_;
    std::shared_ptr<OldSamples> waveHistory_;
    std::shared_ptr<OldSamples> mpxHistory_;
    AppliedSettings applied_;
};
