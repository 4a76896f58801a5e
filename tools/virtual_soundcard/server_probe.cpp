#include "tools/virtual_soundcard/server_probe.h"

#include "tools/virtual_soundcard/quiet_child.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

#include <sys/wait.h>

namespace {

constexpr const char* kJackWait = "/usr/bin/jack_wait";
constexpr int kCannotRun = 127;

} // namespace

bool waitForServer(const std::string& server, double seconds)
{
    const std::string timeout = std::to_string(std::max(1, static_cast<int>(std::ceil(seconds))));
    // The probe inherits our blocked termination signals, so it goes with us by SIGKILL.
    const pid_t pid = spawnQuietChild({kJackWait, "-s", server, "-w", "-t", timeout}, SIGKILL, false);
    if (pid < 0) return true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return false;
    return WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kCannotRun;
}
