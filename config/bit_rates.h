#pragma once

#include <cstdint>

// The stream's rates carry their unit in their type: the settings give the bit
// rate in kbit/s and the rate limit in bit/s, the limiter works in byte/s, and
// a bare integer would let one pass for another.
struct KilobitsPerSecond {
    int32_t value = 0;
};

struct BitsPerSecond {
    int32_t value = 0;

    constexpr uint32_t bytesPerSecond() const { return static_cast<uint32_t>(value) / 8; }
};
