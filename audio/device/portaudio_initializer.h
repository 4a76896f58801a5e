#pragma once

#include "platform/non_copyable.h"

class PortaudioBackend;
class TarvocomInstanceConfig;

// Holds one initialisation of PortAudio: building it initialises the library
// (reporting a failure), destroying it terminates what it initialised. Only
// the service thread builds and destroys them.
class PortaudioInitializer : NonCopyable {
public:
    PortaudioInitializer(PortaudioBackend& backend, TarvocomInstanceConfig* config);
    ~PortaudioInitializer();

    // The library is left as it is: the destructor neither terminates it nor logs.
    void abandon() { initialised_ = false; }

private:
    PortaudioBackend& backend_;
    TarvocomInstanceConfig* config_;
    bool initialised_ = false;
};
