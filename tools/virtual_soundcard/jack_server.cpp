#include "tools/virtual_soundcard/jack_server.h"

#include "tools/virtual_soundcard/process_reaper.h"
#include "tools/virtual_soundcard/quiet_child.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kJackd = "/usr/bin/jackd";

std::vector<std::string> serverArguments(const JackServer::Settings& settings)
{
    std::vector<std::string> args{kJackd, "--no-realtime"};
    if (settings.synchronous) args.emplace_back("-S");
    for (const std::string& arg : {std::string("-n"), settings.name, std::string("-d"), std::string("dummy"),
                                   std::string("-r"), std::to_string(settings.sampleRate), std::string("-p"),
                                   std::to_string(settings.period)})
        args.push_back(arg);
    return args;
}

} // namespace

JackServer::JackServer(const Settings& settings)
    : name_(settings.name)
{
    // SIGTERM, not SIGKILL, when we die: jackd then leaves the shared server
    // registry in order. A killed jackd keeps its slot, which jackd reclaims
    // only for the same name, and the registry holds eight. Its error output
    // is ours: it says why a server did not start.
    pid_ = spawnQuietChild(serverArguments(settings), SIGTERM, true, true);
}

JackServer::~JackServer() { stop(); }

bool JackServer::ended()
{
    if (pid_ <= 0) return true;
    int status = 0;
    if (!reapWithin(pid_, 0, status)) return false;
    pid_ = -1;
    return true;
}

void JackServer::stop()
{
    if (pid_ <= 0) return;
    endProcessGroup(pid_);
    pid_ = -1;
}

bool startServer(std::optional<JackServer>& server, const JackServer::Settings& settings, double waitSeconds,
                 const std::string& probe)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(waitSeconds));
    const auto secondsLeft = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    while (secondsLeft() > 0) {
        server.emplace(settings);
        if (!server->started()) return false;
        while (!server->ended() && secondsLeft() > 0)
            if (waitForServer(settings.name, secondsLeft(), probe, [&] { return server->ended(); })) return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}
