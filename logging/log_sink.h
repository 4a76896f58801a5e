#pragma once

#include "logging/log_record.h"

namespace TarvoLogger {

// A destination of log records; takes the records of at least its minimum level.
class LogSink {
public:
    explicit LogSink(LogLevel minimum) : minimum_(minimum) {}
    virtual ~LogSink() = default;

    LogLevel minimumLevel() const { return minimum_; }
    virtual void write(const LogRecord& record) = 0;

private:
    LogLevel minimum_;
};

} // namespace TarvoLogger
