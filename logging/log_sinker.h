#pragma once

#include "logging/log_record.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace TarvoLogger {

class LogSink;

// The ordered list of sinks a record is handed to. A record's line is
// formatted at most once, however many text sinks take it.
class LogSinker {
public:
    virtual ~LogSinker() = default;

    // Sinks are added before logging is enabled and never removed.
    void addSink(std::shared_ptr<LogSink> sink);
    // Passes the record to every sink whose minimum level it reaches, in the
    // order in which the sinks were added; a record of Info or above is
    // flushed by each of them at once.
    void dispatch(const LogRecord& record);
    // The record's line, "Y-MM-DD hh:mm:ss.mmm <level>: <text>" in local time,
    // cut to 510 characters and a newline; valid until the next call.
    const char* formatLine(const LogRecord& record, std::size_t& length);

private:
    std::vector<std::shared_ptr<LogSink>> sinks_;
    char lineBuffer_[512] = {};
};

} // namespace TarvoLogger
