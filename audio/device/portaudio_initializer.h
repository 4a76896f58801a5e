#pragma once

#include "audio/device/portaudio_backend.h"
#include "platform/non_copyable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TarvocomInstanceConfig;

// Holds one initialisation of PortAudio: building it initialises the library
// (reporting a failure) and watches the sound server it connected to,
// destroying it terminates what it initialised. Only the service thread
// builds and destroys them.
class PortaudioInitializer : NonCopyable {
public:
    // onServerLost: as PortaudioBackend::watchSoundServer.
    PortaudioInitializer(PortaudioBackend& backend, TarvocomInstanceConfig* config,
                         std::function<void()> onServerLost);
    ~PortaudioInitializer();

    // Runs change (a library call that alters the sound server's
    // connections) settled by the server watch, if there is one.
    void settle(const std::function<void()>& change);
    // As SoundServerWatch::hasInputDevice; empty without a watch.
    std::optional<bool> serverHasInputDevice(const std::string& label);

    // The library is left as it is: the destructor neither terminates it nor logs.
    void abandon() { initialised_ = false; }

private:
    PortaudioBackend& backend_;
    TarvocomInstanceConfig* config_;
    bool initialised_ = false;
    std::unique_ptr<SoundServerWatch> watch_;
};
