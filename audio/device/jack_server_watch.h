#pragma once

#include "audio/device/portaudio_backend.h"

#include <jack/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Watches the JACK server that PortAudio's JACK host connects to (the one
// JACK_DEFAULT_SERVER names, or the default) through a client of its own
// without ports or processing: JACK tells it when the server ends and when
// the connection graph changed. PortAudio 19.6 cannot survive the server's
// end in the same process: stopping or closing a stream of the dead server
// waits ten minutes, and terminating the library aborts on the dead client.
// Without a running server there is nothing to watch.
class JackServerWatch : public SoundServerWatch {
public:
    // How long a settle waits for the server's word at most: far above the
    // few periods it takes, so that only a change that moved nothing waits it.
    static constexpr std::chrono::milliseconds kSettleLimit{2000};

    // onEnded runs once, on JACK's notification thread, when the server ends.
    explicit JackServerWatch(std::function<void()> onEnded, std::chrono::milliseconds settleLimit = kSettleLimit);
    // Closes the watching client, which ends its notification thread.
    ~JackServerWatch() override;

    bool watching() const override { return client_ != nullptr; }

    // libjack walks a client's port list on its notification thread, without
    // a lock, while it answers the latency notices that follow a change of
    // connections; a port unregistered at that moment corrupts the list.
    // The server announces the new graph order only after every client
    // answered those notices, so waiting for that announcement keeps a
    // following unregister out of the walk. Changes made by others at the
    // same moment can still end the wait early: it narrows the race that
    // only the library could close.
    bool settle(const std::function<void()>& change) override;

    // PortAudio's JACK host lists each client with ports as a device named
    // after the client, an input device when it has output ports.
    std::optional<bool> hasInputDevice(const std::string& label) override;

private:
    static void serverEnded(void* self);
    static int graphOrderChanged(void* self);

    std::function<void()> onEnded_;
    std::chrono::milliseconds settleLimit_;
    std::mutex graphMutex_;
    std::condition_variable graphChanged_;
    // How often the server announced a new graph, and the cycle (its first
    // frame) of the last announcement.
    uint64_t announcements_ = 0;
    jack_nframes_t lastAnnouncedIn_ = 0;
    jack_client_t* client_ = nullptr;
};
