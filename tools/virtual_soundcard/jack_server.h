#pragma once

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
