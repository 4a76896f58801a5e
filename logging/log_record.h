#pragma once

#include <cstdint>

namespace TarvoLogger {

enum class LogLevel : int32_t {
    Debug = 0,
    Trace = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    Shutdown = 6,   // marker: ends the writer thread
    TraceBegin = 7, // marker: written before a trace dump
    TraceEnd = 8,   // marker: written after a trace dump
};

// One queued message: at most 510 characters of text, a newline and a zero.
struct LogRecord {
    LogLevel level = LogLevel::Debug;
    uint8_t valid = 1;
    char text[513] = {};
    int64_t time = 0; // 100-ns units since 1970-01-01 UTC
};

} // namespace TarvoLogger
