#pragma once

#include "logging/log_record.h"

#include <memory>
#include <vector>

namespace TarvoLogger {

class LogSink;

// The ordered list of sinks a record is handed to.
class LogSinker {
public:
    void addSink(std::shared_ptr<LogSink> sink);
    // Passes the record to every sink whose minimum level it reaches.
    void dispatch(const LogRecord& record);

protected:
    std::vector<std::shared_ptr<LogSink>> sinks_;
};

} // namespace TarvoLogger
