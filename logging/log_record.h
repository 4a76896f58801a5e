#pragma once

#include "logging/log_level.h"

#include <cstdint>

namespace TarvoLogger {

// One queued message, copied by value into and out of the queue: at most 510
// characters of text, a newline and a terminating zero.
struct LogRecord {
    LogLevel level = LogLevel::Debug;
    uint8_t valid = 1;
    char text[513] = {};
    int64_t time = 0; // 100-ns units since 1970-01-01 UTC
};

} // namespace TarvoLogger
