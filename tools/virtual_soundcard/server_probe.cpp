#include "tools/virtual_soundcard/server_probe.h"

#include "tools/virtual_soundcard/quiet_child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include <sys/wait.h>

namespace {

constexpr int kCannotRun = 127;
// Beyond the probe's own time limit: its start and its exit.
constexpr std::chrono::seconds kProbeGrace{2};
constexpr std::chrono::milliseconds kReapInterval{10};

// Reaps the probe into status by the deadline; false when it outlived it or
// the wait was abandoned (it is killed then), or it could not be waited for.
bool reapBy(pid_t pid, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& abandon,
            int& status)
{
    for (;;) {
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return true;
        if (reaped < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline || (abandon && abandon())) break;
        std::this_thread::sleep_for(kReapInterval);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

} // namespace

bool waitForServer(const std::string& server, double seconds, const std::string& probe,
                   const std::function<bool()>& abandon)
{
    const std::string timeout = std::to_string(std::max(1, static_cast<int>(std::ceil(seconds))));
    // The probe inherits our blocked termination signals, so it goes with us by SIGKILL.
    const pid_t pid = spawnQuietChild({probe, "-s", server, "-w", "-t", timeout}, SIGKILL, false);
    if (pid < 0) return true;
    // jack_wait's own limit does not hold while libjack's connect blocks (a
    // server that hangs): the wait is bounded here, or a starting card would
    // wait for ever, and outlive the test that started it and its server.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(seconds, 0.0))) +
                          kProbeGrace;
    int status = 0;
    if (!reapBy(pid, deadline, abandon, status) || !WIFEXITED(status)) return false;
    return WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kCannotRun;
}
