#pragma once

#include <cstdint>

namespace TarvoLogger {

// The level of a record. Log calls use Debug to Critical; the markers are made
// by the logger and the trace sink themselves.
enum class LogLevel : int32_t {
    Debug = 0,      // never written by the installed sinks
    Trace = 1,      // held back, written only in front of a later warning or worse
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    Shutdown = 6,   // marker: ends the writer thread, never reaches a sink
    TraceBegin = 7, // marker: written before a trace dump
    TraceEnd = 8,   // marker: written after a trace dump
};

// The names written in a log line, indexed by level; the levels a log call
// uses are padded on the left to eight characters.
inline constexpr const char* levelNames[] = {
    "   debug", "   trace", "    info", " warning", "   error", "critical",
    "--------Shutdown", "--------Trace", "--------End trace",
};

} // namespace TarvoLogger
