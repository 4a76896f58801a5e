#pragma once

#include "logging/log_record.h"

#include <cstddef>

namespace TarvoLogger {

// A destination of log records. A sink takes either finished text lines
// (wantsText() true: write) or whole records (writeRecord), and only records of
// at least its minimum level. Sinks are called by one thread at a time: the
// logger's writer thread.
class LogSink {
public:
    explicit LogSink(LogLevel minimum = LogLevel::Debug) : minLevel_(minimum) {}
    virtual ~LogSink() = default;

    // One finished line of at most 511 characters, ending in a newline.
    virtual void write(const char* /*text*/, std::size_t /*length*/) {}
    virtual void writeRecord(const LogRecord& /*record*/) {}
    virtual bool wantsText() const = 0;
    virtual void flush() {}

    LogLevel minLevel() const { return minLevel_; }
    void setMinLevel(LogLevel level) { minLevel_ = level; }

private:
    LogLevel minLevel_;
};

} // namespace TarvoLogger
