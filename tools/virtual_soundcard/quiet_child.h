#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Starts args[0] (a full path) with args in a child whose standard input and
// output are /dev/null, and its error output too unless keepErrors, and which
// the kernel sends deathSignal when its starter dies. With ownGroup it leads
// a process group of its own. The child's pid, or -1 when fork failed; a
// child that cannot exec exits 127.
pid_t spawnQuietChild(const std::vector<std::string>& args, int deathSignal, bool ownGroup, bool keepErrors = false);
