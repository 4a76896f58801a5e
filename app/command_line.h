#pragma once

#include <optional>

// The program takes no arguments. Given any, it answers before it touches
// anything (no settings folder, no server): "--help" alone prints the usage
// line on standard output and gives exit code 0; anything else prints it on
// standard error and gives 2. Nothing when there are no arguments and the
// program is to run.
std::optional<int> answerArguments(int argc, const char* const* argv);
