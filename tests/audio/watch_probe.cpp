// Connects a sound server watch to the server that JACK_DEFAULT_SERVER
// names, prints whether it watches ("watching"), was left stranded
// ("stranded") or found no server ("none"), and lets it go. With
// "--library" PortAudio's client joins the server too, and a second line
// says whether PortAudio reached it ("library reached" or "library not").
// The leave, as the encoder's stop leaves (PortAudio's client first, then
// the watch's), ends with "left"; libjack's close of a client can wait for
// good, so a leave still under way after kLeaveLimit ends the probe with
// "leave given up" and kLeaveGivenUpExit.
#include "audio/device/jack_client_names.h"
#include "audio/device/jack_server_watch.h"
#include "audio/device/portaudio_library.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

constexpr std::chrono::seconds kLeaveLimit{10};
constexpr int kLeaveGivenUpExit = 3;

// Each line goes out as it is known: a later abort must not take it along.
void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void boundLeave()
{
    std::thread([] {
        std::this_thread::sleep_for(kLeaveLimit);
        say("leave given up");
        _exit(kLeaveGivenUpExit);
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<JackServerWatch> watch(std::in_place, JackServerWatch::Notices{}, [] { return libraryJackClientName(); });
    const char* state = "none";
    if (watch->stranded()) state = "stranded";
    else if (watch->watching()) state = "watching";
    say(state);
    std::optional<PortaudioLibrary> library;
    if (argc > 1 && std::string_view(argv[1]) == "--library") {
        library.emplace();
        const bool reached = library->initialize() == paNoError && library->reachesSoundServer();
        say(reached ? "library reached" : "library not");
    }
    boundLeave();
    if (library) watch->settleLeave([&] { library->terminate(); });
    watch.reset();
    say("left");
}
