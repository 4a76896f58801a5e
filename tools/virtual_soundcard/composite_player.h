#pragma once

#include "tools/virtual_soundcard/handover_log.h"
#include "tools/virtual_soundcard/player_counts.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Where the player plays: a server that may still be starting.
struct PlayerTarget {
    std::string server;
    std::string client = "composite_player";
    double waitSeconds = 0.0;
};

// A JACK client that plays a composite in a loop on one output port. The
// samples sit in memory and the process callback only copies them, so the
// player cannot run dry the way a disk-fed player with a small ring can.
class CompositePlayer {
public:
    explicit CompositePlayer(std::vector<float> samples);
    ~CompositePlayer();
    CompositePlayer(const CompositePlayer&) = delete;
    CompositePlayer& operator=(const CompositePlayer&) = delete;

    // Connects, retrying until the target's wait is over, and starts playing.
    // Returns an empty text on success, else the reason.
    std::string open(const PlayerTarget& target, uint32_t sampleRate);
    void close();

    std::string portName() const;
    PlayerCounts counts() const;
    bool serverGone() const { return serverGone_.load(); }

    // The next process callback sleeps this long before it copies: a test's
    // way to make the player late, as a starved real-time thread would be.
    void stallNextCycle(uint32_t milliseconds) { stallMilliseconds_.store(milliseconds); }

    // Records every period's hand-over in log from the next open on.
    void logHandovers(HandoverLog* log) { handovers_ = log; }

private:
    static int onProcess(jack_nframes_t frames, void* self);
    static int onXrun(void* self);
    static void onShutdown(void* self);
    void play(jack_nframes_t frames);
    void takeStall();

    std::vector<float> samples_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::size_t position_ = 0;
    bool cycleSeen_ = false;
    jack_nframes_t nextCycleStart_ = 0;
    HandoverLog* handovers_ = nullptr;
    std::atomic<uint32_t> stallMilliseconds_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> lostFrames_{0};
    std::atomic<uint64_t> stalls_{0};
    std::atomic<bool> serverGone_{false};
};
