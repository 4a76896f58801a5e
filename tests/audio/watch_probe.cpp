// Connects a sound server watch to the server that JACK_DEFAULT_SERVER
// names, prints whether it watches ("watching"), was left stranded
// ("stranded") or found no server ("none"), and lets it go. With
// "--library" PortAudio's client joins the server too, and a second line
// says whether PortAudio reached it ("library reached" or "library not").
#include "audio/device/jack_server_watch.h"
#include "audio/device/portaudio_library.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    const JackServerWatch watch({});
    const char* state = "none";
    if (watch.stranded()) state = "stranded";
    else if (watch.watching()) state = "watching";
    std::printf("%s\n", state);
    // Each line goes out as it is known: a later abort must not take it along.
    std::fflush(stdout);
    if (argc > 1 && std::string_view(argv[1]) == "--library") {
        PortaudioLibrary library;
        const bool reached = library.initialize() == paNoError && library.reachesSoundServer();
        std::printf("library %s\n", reached ? "reached" : "not");
        std::fflush(stdout);
        library.terminate();
    }
}
