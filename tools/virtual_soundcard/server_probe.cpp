#include "tools/virtual_soundcard/server_probe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kJackWait = "/usr/bin/jack_wait";
constexpr int kCannotRun = 127;

} // namespace

bool waitForServer(const std::string& server, double seconds)
{
    const std::string timeout = std::to_string(std::max(1, static_cast<int>(std::ceil(seconds))));
    const char* argv[] = {kJackWait, "-s", server.c_str(), "-w", "-t", timeout.c_str(), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return true;
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The probe inherits our
        // blocked termination signals, so it goes with us by SIGKILL.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(kCannotRun);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execv(kJackWait, const_cast<char* const*>(argv));
        _exit(kCannotRun);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return false;
    return WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kCannotRun;
}
