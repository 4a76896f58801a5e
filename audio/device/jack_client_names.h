#pragma once

#include <string>

// The names of the encoder's own JACK clients. libjack makes the socket a
// server calls back a client on from the client's name and the user alone,
// not the server's name, so two processes of one user that open clients of
// the same name at once, each on its own server, take each other's socket:
// one open fails and the other's notices go to the wrong process, or never
// come. Each name carries the process id, which no other process running
// beside it has.
//
// PortAudio's client: "tarvocom-<pid>".
const std::string& libraryJackClientName();
// A client of our own for role ("watch", "probe"): "tarvocom-<role>-<pid>".
std::string ownJackClientName(const std::string& role);
