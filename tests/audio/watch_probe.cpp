// Connects a sound server watch to the server that JACK_DEFAULT_SERVER
// names, prints whether it watches ("watching"), was left stranded
// ("stranded") or found no server ("none"), and lets it go.
#include "audio/device/jack_server_watch.h"

#include <cstdio>

int main()
{
    const JackServerWatch watch({});
    const char* state = "none";
    if (watch.stranded()) state = "stranded";
    else if (watch.watching()) state = "watching";
    std::printf("%s\n", state);
    std::fflush(stdout);
}
