#pragma once

#include <functional>
#include <string>

inline constexpr const char* kJackWait = "/usr/bin/jack_wait";

// Waits up to `seconds` for the JACK server `server` to take clients, with
// jack_wait in a process of its own: a client open that fails part way (the
// server still starting) can leave one of libjack's threads to start later on
// freed memory, which crashed the player on loaded machines. Probing from a
// disposable process keeps that out of the player. True once the server takes
// clients, and also when jack_wait cannot run (the caller's own open decides);
// false when the time ran out or the probe crashed. A probe that outlives the
// time (and a short grace) is killed: jack_wait's own limit does not hold
// while libjack's connect blocks. probe: jack_wait, or a stand-in that takes
// its arguments. abandon, when given, is asked every few milliseconds: once
// it holds, the probe is killed and the wait ends (false).
bool waitForServer(const std::string& server, double seconds, const std::string& probe = kJackWait,
                   const std::function<bool()>& abandon = {});
