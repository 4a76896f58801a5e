#include "tools/virtual_soundcard/jack_server.h"

#include "tools/virtual_soundcard/process_reaper.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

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
    const std::vector<std::string> args = serverArguments(settings);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ > 0) setpgid(pid_, pid_);  // both sides, so a stop right after the start reaches the group
    if (pid_ != 0) return;
    // The child runs only async-signal-safe calls until exec.
    setpgid(0, 0);
    // SIGTERM, not SIGKILL: jackd then leaves the shared server registry in
    // order. A killed jackd keeps its slot, which jackd reclaims only for the
    // same name, and the registry holds eight.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, 0);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execv(kJackd, argv.data());
    _exit(127);
}

JackServer::~JackServer() { stop(); }

void JackServer::stop()
{
    if (pid_ <= 0) return;
    endProcessGroup(pid_);
    pid_ = -1;
}
