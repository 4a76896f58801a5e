#include "logging/log_sinker.h"

#include "logging/log_sink.h"

namespace TarvoLogger {

void LogSinker::addSink(std::shared_ptr<LogSink> sink) { sinks_.push_back(std::move(sink)); }

void LogSinker::dispatch(const LogRecord& record)
{
    for (const auto& sink : sinks_)
        if (record.level >= sink->minimumLevel()) sink->write(record);
}

} // namespace TarvoLogger
