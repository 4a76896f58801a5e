#pragma once

#include <sys/types.h>

// Ends the process group led by pid: SIGTERM, up to three seconds for an
// orderly exit, then SIGKILL. Reaps the leader and returns its wait status.
int endProcessGroup(pid_t pid);

// Waits up to the given milliseconds for pid to exit and reaps it. Returns
// true with its wait status when it did.
bool reapWithin(pid_t pid, int milliseconds, int& status);
