#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills out from the system's random source, which no peer can predict.
// Throws std::system_error when the source cannot be read.
void randomBytes(std::span<uint8_t> out);

} // namespace platform
