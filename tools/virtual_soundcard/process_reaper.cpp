/*
 * Reaps a child by polling waitpid every 10 ms, and ends a process group with that poll as its
 * grace period.
 */
#include "tools/virtual_soundcard/process_reaper.h"

#include <csignal>
#include <ctime>

#include <sys/wait.h>

bool reapWithin(pid_t pid, int milliseconds, int& status)
{
    const timespec step{0, 10'000'000};
    for (int waited = 0;; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        // Tested after waitpid, so 0 milliseconds still makes one attempt.
        if (waited >= milliseconds) return false;
        nanosleep(&step, nullptr);
    }
}

int endProcessGroup(pid_t pid)
{
    int status = 0;
    kill(-pid, SIGTERM);
    if (reapWithin(pid, 3000, status)) return status;
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}
