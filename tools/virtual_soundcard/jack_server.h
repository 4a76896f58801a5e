#pragma once

#include "tools/virtual_soundcard/server_probe.h"

#include <optional>
#include <string>

#include <sys/types.h>

// A private JACK server with the dummy driver: a sound card that exists only
// for the process that starts it. It runs in its own process group, so a
// terminal's Ctrl-C reaches the program under test first, and the kernel
// ends it when its starter dies (PR_SET_PDEATHSIG), so it never outlives a
// killed test. Start it from a thread that lives as long as the server: the
// kernel ties the death signal to the starting thread.
class JackServer {
public:
    struct Settings {
        std::string name;
        unsigned sampleRate = 192000;
        unsigned period = 2048;
        // A synchronous server waits for a late client instead of running the
        // cycle without it: load delays the samples but never drops them.
        bool synchronous = true;
    };

    explicit JackServer(const Settings& settings);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    // Reaps a server that ended by itself (killed, crashed) and says so. A
    // dead server left unreaped keeps its name taken: jackd counts a zombie
    // as a running server, so no new server of that name could start.
    bool ended();
    // Ends the server (SIGTERM, then SIGKILL after a grace time) and reaps it.
    void stop();

private:
    std::string name_;
    pid_t pid_ = -1;
};

// Starts server with settings and waits up to waitSeconds for it to take
// clients, asking probe (as waitForServer). jackd leaves at once, saying "Too
// many servers already active", when JACK's registry of servers is full: it
// holds eight for the whole machine, and the entry of a server that died
// without leaving it (killed, say) stays taken until a server of the same
// name runs again. Other servers end meanwhile, so a server that ended
// before it took clients is started again until the wait is over. One probe
// waits for the whole time left, given up only when jackd ends: a probe is a
// process of its own, whose start and connect take seconds on a loaded
// machine, and short probes, each killed before it had connected, never saw
// a server that was up. False when it never came up.
bool startServer(std::optional<JackServer>& server, const JackServer::Settings& settings, double waitSeconds,
                 const std::string& probe = kJackWait);
