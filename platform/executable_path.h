#pragma once

#include <string>

// The running program's executable, links resolved (/proc/self/exe); empty
// when it cannot be read.
std::string executablePath();
