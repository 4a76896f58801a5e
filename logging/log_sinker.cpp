#include "logging/log_sinker.h"

#include "logging/log_sink.h"
#include "platform/clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace TarvoLogger {

namespace {

constexpr std::size_t kMaxLine = 511; // with the newline
constexpr std::size_t kMaxCut = 510;  // characters kept of a longer line

const char* levelName(LogLevel level)
{
    const auto index = static_cast<std::size_t>(level);
    return index < std::size(levelNames) ? levelNames[index] : "";
}

} // namespace

void LogSinker::addSink(std::shared_ptr<LogSink> sink) { sinks_.push_back(std::move(sink)); }

// Every line from Info up reaches its files as it is written, so that a
// process that is killed or crashes leaves everything it logged: one write per
// line costs the writer thread little. Held trace lines reach a sink in a dump
// that ends with a marker, which flushes them all at once.
void LogSinker::dispatch(const LogRecord& record)
{
    const bool flushNow = record.level >= LogLevel::Info;
    const char* line = nullptr;
    std::size_t length = 0;
    for (const auto& sink : sinks_) {
        if (record.level < sink->minLevel()) continue;
        if (!sink->wantsText()) {
            sink->writeRecord(record);
        } else {
            if (!line) line = formatLine(record, length);
            sink->write(line, length);
        }
        if (flushNow) sink->flush();
    }
}

const char* LogSinker::formatLine(const LogRecord& record, std::size_t& length)
{
    const std::tm t = platform::localTime(record.time / 10'000'000);
    const int milliseconds = static_cast<int>((record.time / 10'000) % 1000);
    const std::size_t n =
        fmt::format_to_n(lineBuffer_, sizeof lineBuffer_, "{:d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d} {}: {}",
                         t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milliseconds,
                         levelName(record.level), record.text)
            .size;
    if (n > 0 && n <= kMaxLine && lineBuffer_[n - 1] == '\n') {
        length = n;
    } else {
        const std::size_t kept = std::min(n, kMaxCut);
        lineBuffer_[kept] = '\n';
        length = kept + 1;
    }
    lineBuffer_[length] = '\0';
    return lineBuffer_;
}

} // namespace TarvoLogger
