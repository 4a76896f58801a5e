#pragma once

#include "audio/device/portaudio_backend.h"

#include <jack/types.h>

#include <functional>

// Watches the JACK server that PortAudio's JACK host connects to (the one
// JACK_DEFAULT_SERVER names, or the default) through a client of its own
// that never activates: JACK tells it when the server ends. PortAudio 19.6
// cannot survive that in the same process: stopping or closing a stream of
// the dead server waits ten minutes, and terminating the library aborts on
// the dead client. Without a running server there is nothing to watch.
class JackServerWatch : public SoundServerWatch {
public:
    // onEnded runs once, on JACK's notification thread, when the server ends.
    explicit JackServerWatch(std::function<void()> onEnded);
    // Closes the watching client, which ends its notification thread.
    ~JackServerWatch() override;

    bool watching() const { return client_ != nullptr; }

private:
    static void serverEnded(void* self);

    std::function<void()> onEnded_;
    jack_client_t* client_ = nullptr;
};
