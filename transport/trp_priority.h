#pragma once

#include <cstdint>

namespace TRP {

// The rate limiter may drop Low packets (redundancy), never High ones (data).
enum class Priority : int32_t { Low = 0, High = 1 };

} // namespace TRP
