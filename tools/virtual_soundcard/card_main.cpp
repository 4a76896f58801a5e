// tarvo_virtual_soundcard: a virtual 192 kHz sound card. Starts a private JACK
// server (dummy driver) and plays a composite in a loop on the port
// "composite_player:mpx", which PortAudio lists as an input device.
//
//   tarvo_virtual_soundcard [--composite FILE] [--server NAME] [--async] [--handover-log FILE]
//                           [--wait SECONDS] [-- COMMAND ARGS...]
//   tarvo_virtual_soundcard --join NAME [--client CLIENT] [--composite FILE] [--wait SECONDS]
//
// With a command: runs it with JACK_DEFAULT_SERVER naming the card's server,
// passes SIGINT, SIGTERM and SIGHUP on to it, and stops the card when it
// exits; the exit status is the command's.
// --wait bounds how long the card waits for its server to come up and then
// for the player's client to join it, together (60 s by default). A card
// that does not come up within it says why on standard output, as
// "failed WHY", and ends with 1.
//
// Without a command: prints "ready SERVER PORT", then answers commands on standard
// input, one a line:
//   status    -> "cycles=C frames=F xruns=X lost=L stalls=S"
//   stall MS  -> "ok": the player's next process callback sleeps MS milliseconds
// and stops at the end of the input or on SIGINT, SIGTERM or SIGHUP.
//
// --join plays on the running server NAME instead of starting one, as the
// client CLIENT (default composite_player): a card whose own client can be
// killed and started again while its server stays up. It takes commands as
// above and stops at the end of its input or when that server goes away.
//
// --async runs the server asynchronously: a late client then loses its cycle
// instead of delaying the graph (the way a real sound card drops samples).
//
// --handover-log writes one line per period the player hands to JACK: the
// CLOCK_MONOTONIC nanoseconds after its buffer was filled, the composite
// position of its first frame and its length (for latency measurements).

#include "tools/composite_generator/wav_file.h"
#include "tools/virtual_soundcard/composite_player.h"
#include "tools/virtual_soundcard/handover_log.h"
#include "tools/virtual_soundcard/jack_server.h"
#include "tools/virtual_soundcard/process_reaper.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Options {
    std::string composite = TARVO_TEST_COMPOSITE;
    JackServer::Settings server;
    std::vector<std::string> command;
    std::string handoverLog;
    bool join = false;
    std::string client = "composite_player";
    double waitSeconds = 60.0;
};

// The player's hand-over records, drained to their file by the main loop. It
// outlives the player, whose callback writes into the log.
struct HandoverFile {
    HandoverLog log;
    std::FILE* file = nullptr;

    HandoverFile() = default;
    HandoverFile(const HandoverFile&) = delete;
    HandoverFile& operator=(const HandoverFile&) = delete;
    ~HandoverFile()
    {
        if (file != nullptr) std::fclose(file);
    }

    void drain()
    {
        if (file != nullptr) log.drainTo(file);
    }
};

bool parse(int argc, char** argv, Options& options)
{
    options.server.name = "tarvo-card-" + std::to_string(getpid());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            return !options.command.empty();
        }
        if (arg == "--async") options.server.synchronous = false;
        else if (arg == "--composite" && valued) options.composite = argv[++i];
        else if (arg == "--server" && valued) options.server.name = argv[++i];
        else if (arg == "--handover-log" && valued) options.handoverLog = argv[++i];
        else if (arg == "--join" && valued) {
            options.join = true;
            options.server.name = argv[++i];
        } else if (arg == "--client" && valued) options.client = argv[++i];
        else if (arg == "--wait" && valued) options.waitSeconds = std::strtod(argv[++i], nullptr);
        else return false;
    }
    return (!options.join || options.command.empty()) && options.waitSeconds > 0.0 && options.waitSeconds <= 3600.0;
}

int signalDescriptor(bool withChildren)
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    if (withChildren) sigaddset(&signals, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

std::string answer(CompositePlayer& player, const std::string& line)
{
    if (line == "status") {
        const PlayerCounts c = player.counts();
        return "cycles=" + std::to_string(c.cycles) + " frames=" + std::to_string(c.frames) + " xruns="
            + std::to_string(c.xruns) + " lost=" + std::to_string(c.lostFrames) + " stalls=" + std::to_string(c.stalls);
    }
    if (line.rfind("stall ", 0) == 0) {
        player.stallNextCycle(static_cast<uint32_t>(std::strtoul(line.c_str() + 6, nullptr, 10)));
        return "ok";
    }
    return "error unknown command: " + line;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Serves commands until a signal arrives or the input ends (true) or the
// server goes away (false). A joined server is not the card's own: null.
bool serveCommands(CompositePlayer& player, JackServer* server, int signals, HandoverFile& handovers)
{
    std::string pending;
    while (!player.serverGone() && !(server != nullptr && server->ended())) {
        handovers.drain();
        pollfd fds[2] = {{signals, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, 200) <= 0) continue;
        if (fds[0].revents != 0) return true;
        if (fds[1].revents == 0) continue;
        char buffer[256];
        const ssize_t got = read(0, buffer, sizeof(buffer));
        if (got <= 0) return true;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            say(answer(player, pending.substr(0, end)));
            pending.erase(0, end + 1);
        }
    }
    return false;
}

pid_t spawnCommand(const std::vector<std::string>& command, const std::string& server)
{
    std::vector<std::string> environment{"JACK_DEFAULT_SERVER=" + server};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("JACK_DEFAULT_SERVER=", 0) != 0) environment.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The command gets the signal mask the card had before it blocked its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Runs the command to its end; returns its exit status for the card's own.
int runCommand(const std::vector<std::string>& command, JackServer& server, int signals, HandoverFile& handovers)
{
    const pid_t pid = spawnCommand(command, server.name());
    if (pid <= 0) {
        std::fprintf(stderr, "tarvo_virtual_soundcard: cannot start %s\n", command[0].c_str());
        return 127;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        // A killed server is reaped at once (SIGCHLD wakes the poll); the
        // command goes on without its card, as a program does when its sound
        // server dies.
        server.ended();
        handovers.drain();
        pollfd fd{signals, POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0) continue;
        signalfd_siginfo info{};
        if (read(signals, &info, sizeof(info)) == sizeof(info) && info.ssi_signo != SIGCHLD)
            kill(pid, static_cast<int>(info.ssi_signo));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string wholeSeconds(double seconds) { return std::to_string(static_cast<long>(seconds + 0.5)) + " s"; }

// Says on standard error, and to the card's owner, why the card did not come
// up and after how long; the card's exit status.
int sayFailed(const char* program, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    say("failed " + why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--composite FILE] [--server NAME] [--async] [--handover-log FILE] [--wait SECONDS]\n"
                     "          [-- COMMAND ARGS...]\n"
                     "       %s --join NAME [--client CLIENT] [--composite FILE] [--wait SECONDS]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const int signals = signalDescriptor(!options.command.empty());
    uint32_t rate = 0;
    std::vector<float> samples;
    std::string error = readFloatWav(options.composite, rate, samples);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    options.server.sampleRate = rate;
    HandoverFile handovers;
    if (!options.handoverLog.empty()) {
        handovers.file = std::fopen(options.handoverLog.c_str(), "w");
        if (handovers.file == nullptr) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], options.handoverLog.c_str());
            return 1;
        }
    }
    // One bound for both steps: a server slow to come up on a loaded machine
    // leaves the player the rest, and the card's owner knows the whole wait.
    const Clock::time_point start = Clock::now();
    std::optional<JackServer> ownServer;
    if (!options.join && !startServer(ownServer, options.server, options.waitSeconds))
        return sayFailed(argv[0], "jackd (Debian package jackd2) did not come up as \"" + options.server.name +
                                      "\" within " + wholeSeconds(secondsSince(start)) +
                                      "; its own words, if any, are on standard error");
    const double serverSeconds = secondsSince(start);
    CompositePlayer player(std::move(samples));
    if (handovers.file != nullptr) player.logHandovers(&handovers.log);
    PlayerTarget target{options.server.name, options.client, std::max(1.0, options.waitSeconds - serverSeconds)};
    error = player.open(target, rate);
    if (!error.empty())
        return sayFailed(argv[0], "the player's client did not join: " + error + ", after " +
                                      wholeSeconds(secondsSince(start)) +
                                      (options.join ? "" : " (the server came up in " + wholeSeconds(serverSeconds) + ")"));
    say("ready " + options.server.name + " " + player.portName());
    int status = 0;
    if (options.command.empty() && !serveCommands(player, ownServer ? &*ownServer : nullptr, signals, handovers)) {
        std::fprintf(stderr, "%s: the JACK server went away\n", argv[0]);
        status = 1;
    }
    if (!options.command.empty()) status = runCommand(options.command, *ownServer, signals, handovers);
    player.close();
    if (handovers.file != nullptr) {
        handovers.drain();
        if (handovers.log.lost() > 0)
            std::fprintf(stderr, "%s: %llu hand-over records lost\n", argv[0],
                         static_cast<unsigned long long>(handovers.log.lost()));
    }
    if (ownServer) ownServer->stop();
    return status;
}
