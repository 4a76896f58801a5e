#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts program (looked up on PATH) with the arguments, without a shell, and
// returns its process id, or -1 with errno set when it could not be started.
// The program starts with no signal blocked and every signal at its default
// action, whatever the calling process blocks or ignores, and with the soft
// descriptor limit the process had before raiseDescriptorLimit raised it.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments);

// The same with the child's standard input on /dev/null and its standard
// output on a pipe, whose reading end (close-on-exec) goes to output.
pid_t spawnProgramReading(const std::string& program, const std::vector<std::string>& arguments, int& output);

// Collects the exit status of every listed child that has ended, without
// waiting, and removes it from the list.
void reapEndedChildren(std::vector<pid_t>& children);

} // namespace platform
