#pragma once

#include "config/encoder_settings.h"
#include "params/web_interface_settings.h"

// What the settings synchronisation writes into and calls: the engine settings
// block, the model's web-interface settings and the engine host. The model
// provides it.
class SettingsHost {
public:
    virtual EncoderSettings& encoderSettings() = 0;
    virtual WebInterfaceSettings& webInterfaceSettings() = 0;
    // Hands a new stream key text to the engine (which applies the settings).
    virtual void setStreamKey(const char* key) = 0;
    // Writes the engine settings into the running encoder.
    virtual void applyRuntimeSettings() = 0;

protected:
    ~SettingsHost() = default;
};
