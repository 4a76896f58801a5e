#pragma once

#include <string>

namespace platform {

// The system's text for an errno value, without a trailing line end.
std::string errorText(int errnum);

} // namespace platform
