#pragma once

#include "tools/virtual_soundcard/player_counts.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct VirtualSoundcardOptions {
    // Empty: the test composite (stereo music with the test station's RDS).
    std::string composite = {};
    // Asynchronous: a late client loses its cycle, as on a real sound card.
    bool asynchronous = false;
    // Empty: a name of the card's own. A card that comes back after its
    // server died takes the same name.
    std::string serverName = {};
    // Set: only a player, as the client of that name, on the running server
    // serverName (which it does not start): a card whose own client can be
    // killed and started again while its server stays up.
    std::string joinAs = {};
    // How long the card may take to come up; 0: as long as the machine's
    // load needs (see cardWaitSeconds in virtual_soundcard.cpp).
    double waitSeconds = 0.0;
};

// Who lost samples that a test found missing.
struct GapAttribution {
    bool player = false;  // the player's own output was incomplete
    std::string text;
};

// The virtual 192 kHz sound card of the end-to-end tests: a private JACK
// server with the dummy driver and our player, run by tarvo_virtual_soundcard
// in a process group of its own. PortAudio lists the player (clientName) as
// an input device once JACK_DEFAULT_SERVER names serverName().
//
// Everything started is stopped by the destructor. When the test process dies
// instead (a failed assertion's abort, a time-out's kill), the card sees its
// command input close and stops itself, and the kernel ends the server when
// the card dies: no jackd or player outlives a test.
class VirtualSoundcard {
public:
    static constexpr const char* kClientName = "composite_player";
    static constexpr const char* kServerPrefix = "tarvo-vcard-";

    explicit VirtualSoundcard(const VirtualSoundcardOptions& options = {});
    ~VirtualSoundcard();
    VirtualSoundcard(const VirtualSoundcard&) = delete;
    VirtualSoundcard& operator=(const VirtualSoundcard&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& serverName() const { return serverName_; }
    pid_t pid() const { return pid_; }

    std::optional<PlayerCounts> playerCounts();
    // Makes the player's next process callback sleep this long.
    bool stallPlayer(uint32_t milliseconds);
    // Says whether the player or the card's consumer lost samples.
    GapAttribution attributeGap();

    // SIGKILLs the card's JACK server, as a crash would; the card then ends
    // by itself. False when no server of this card runs. A killed server
    // keeps its slot in JACK's registry (which holds eight, for every user of
    // the machine) until a server of the same name runs again: unless a new
    // card of that name runs by then, the destructor runs one briefly.
    bool killServer();
    // Whether the card process still runs (reaping it when it ended).
    bool running();

    // Stops the player and the server and reaps the card.
    void stop();

private:
    bool start(const VirtualSoundcardOptions& options);
    // The pids of the JACK servers that run under this card's server name.
    std::vector<pid_t> serverPids() const;
    std::optional<std::string> request(const std::string& command);
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Why the card is not up, from its first line (none: it ended or hung).
    std::string whyNotUp(const std::optional<std::string>& line, std::chrono::milliseconds waited);

    std::string serverName_;
    std::string error_;
    bool serverKilled_ = false;
    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    std::string pending_;
};

// The command lines of this user's processes that belong to a card started
// by owner (servers and players) and still run: empty when nothing strays.
std::string runningCardProcesses(pid_t owner);
