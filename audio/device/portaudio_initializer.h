#pragma once

#include "audio/device/portaudio_backend.h"
#include "platform/non_copyable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TarvocomInstanceConfig;

// Holds one initialisation of PortAudio: building it watches the sound
// server and initialises the library (reporting a failure), destroying it
// terminates what it initialised and ends the watch. Only the service thread
// builds and destroys them.
class PortaudioInitializer : NonCopyable {
public:
    // onServerLost: as PortaudioBackend::watchSoundServer.
    PortaudioInitializer(PortaudioBackend& backend, TarvocomInstanceConfig* config,
                         const std::function<void()>& onServerLost);
    ~PortaudioInitializer();

    // Runs change (a library call that alters the sound server's
    // connections) settled by the server watch, if there is one.
    void settle(const std::function<void()>& change);
    // As SoundServerWatch::hasInputDevice; empty without a watch.
    std::optional<bool> serverHasInputDevice(const std::string& label);

    // The library is left as it is: the destructor neither terminates it nor logs.
    void abandon() { initialised_ = false; }

private:
    void watchServerReached(const std::function<void()>& onServerLost);

    PortaudioBackend& backend_;
    TarvocomInstanceConfig* config_;
    bool initialised_ = false;
    std::unique_ptr<SoundServerWatch> watch_;
};
