#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts program (looked up on PATH) with the arguments, without a shell, and
// returns its process id, or -1 with errno set when it could not be started.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments);

// Collects the exit status of every listed child that has ended, without
// waiting, and removes it from the list.
void reapEndedChildren(std::vector<pid_t>& children);

} // namespace platform
