#pragma once

#include "transport/trp_priority.h"

#include <cstdint>
#include <functional>

// Where a finished packet goes: (bytes, length, 64-bit sample counter or -1 for
// a redundancy packet, priority).
using PacketSink = std::function<void(const uint8_t*, uint32_t, int64_t, TRP::Priority)>;
