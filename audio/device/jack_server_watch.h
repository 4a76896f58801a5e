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
#include <vector>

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

    // What the watch tells, on JACK's notification thread.
    struct Notices {
        std::function<void()> ended;        // once, when the server ends
        std::function<void()> graphChanged; // a port came or went, a connection was made or broken
    };

    // libraryClient names the JACK client of the library whose stream the
    // watch looks after (empty when it has none).
    explicit JackServerWatch(Notices notices, std::function<std::string()> libraryClient = {},
                             std::chrono::milliseconds settleLimit = kSettleLimit);
    // Closes the watching client, which ends its notification thread.
    ~JackServerWatch() override;

    bool watching() const override { return client_ != nullptr; }
    bool stranded() const override { return stranded_; }
    bool refusedWhileRunning() const override { return refusedWhileRunning_; }
    // Whether a client of the library's name is on the watch's server.
    bool watchesLibrary() const override;

    // libjack walks a client's port list on its notification thread, without
    // a lock, while it answers the latency notices that follow a change of
    // connections; a port unregistered at that moment corrupts the list.
    // The server announces the new graph order only after every client
    // answered those notices, so waiting for that announcement keeps a
    // following unregister out of the walk. Changes made by others at the
    // same moment can still end the wait early: it narrows the race that
    // only the library could close.
    bool settle(const std::function<void()>& change) override;

    // libjack keeps one lock for the wake-up objects of all of a process's
    // clients, which a client's notification thread holds while it takes in
    // another client's arrival or departure; closing a client cancels that
    // thread, and cancelled while it holds the lock, it leaves every later
    // close of the process waiting for good. The watch therefore closes
    // only once its thread has taken in the departure of the library's
    // client, whose leave is the one the watch can foresee.
    bool settleLeave(const std::function<void()>& leave) override;

    // The frame at which the server's current cycle began, read from the
    // memory the server shares.
    std::optional<uint64_t> cycleMark() const override;

    // PortAudio's JACK host lists each client with ports as a device named
    // after the client, an input device when it has output ports.
    std::optional<bool> hasInputDevice(const std::string& label) override;
    // Whether an output port of that client is connected to a port of the library's client.
    std::optional<bool> feedsLibrary(const std::string& label) override;
    // The ports of other clients connected to an input port of the library's client.
    std::vector<std::string> otherSources(const std::string& label) override;

private:
    // Sets the watching client under the graph lock: the notification
    // thread reads it there.
    void setClient(jack_client_t* client);

    // The clients a question is about: the card's and the library's.
    struct Peers {
        std::string card;
        std::string library;
    };
    // Empty without a server or without the library's client.
    std::optional<Peers> peersOf(const std::string& label) const;

    static void serverEnded(void* self);
    static int graphOrderChanged(void* self);
    static void portRegistered(jack_port_id_t port, int registered, void* self);
    static void portConnected(jack_port_id_t from, jack_port_id_t to, int connected, void* self);
    static void clientRegistered(const char* name, int registered, void* self);

    Notices notices_;
    std::function<std::string()> libraryClient_;
    std::chrono::milliseconds settleLimit_;
    std::mutex graphMutex_;
    std::condition_variable graphChanged_;
    // How often the server announced a new graph, and the cycle (its first
    // frame) of the last announcement.
    uint64_t announcements_ = 0;
    jack_nframes_t lastAnnouncedIn_ = 0;
    // The client whose departure a leave awaits, and whether the
    // notification thread has taken it in.
    std::string departing_;
    bool departed_ = false;
    // An active client only, or one being activated: one that the server
    // did not activate is never touched again (closing a client of a server
    // that ended crashes inside libjack), and stranded_ says so. Written
    // only by the constructor; once it has returned, read without the lock.
    jack_client_t* client_ = nullptr;
    bool stranded_ = false;
    bool refusedWhileRunning_ = false;
};
