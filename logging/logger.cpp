#include "logging/logger.h"

#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace TarvoLogger {

namespace {
constexpr std::size_t kMaxText = 510;
constexpr auto kIdleSleep = std::chrono::milliseconds(100);
constexpr auto kStopPoll = std::chrono::milliseconds(10);
constexpr int kStopPolls = 200;
} // namespace

Logger::Logger() = default;

Logger::~Logger()
{
    stop();
    LogRecord discarded;
    while (queue_.pop(discarded)) {
    }
}

void Logger::start()
{
    writerThread_ = platform::startThread({"Logger"}, [this] { consumerThread(); });
}

void Logger::enable() { enabled_.store(true, std::memory_order_release); }

void Logger::formatInto(LogRecord& record, LogLevel level, fmt::string_view format, fmt::format_args args)
{
    char buffer[512] = {};
    const auto result = fmt::vformat_to_n(buffer, sizeof buffer, format, args);
    const std::size_t n = result.size;
    const std::size_t cut = std::min(n, kMaxText);
    buffer[cut] = '\n';
    buffer[std::min(n + 1, kMaxText + 1)] = '\0';
    record.level = level;
    record.valid = 1;
    std::memcpy(record.text, buffer, cut + 2);
    record.time = platform::wallClock100ns();
}

void Logger::push(const LogRecord& record) { queue_.bounded_push(record); }

void Logger::logWarning(const char* format, const char* text)
{
    log(1, LogLevel::Warning, fmt::runtime(format), text);
}

void Logger::consumerThread()
{
    LogRecord record;
    for (;;) {
        if (!queue_.pop(record)) {
            std::this_thread::sleep_for(kIdleSleep);
            continue;
        }
        if (record.level == LogLevel::Shutdown) break;
        dispatch(record);
    }
    writerFinished_.store(true, std::memory_order_release);
}

void Logger::stop()
{
    enabled_.store(false, std::memory_order_release);
    if (!writerThread_.joinable()) return;
    LogRecord shutdown;
    shutdown.level = LogLevel::Shutdown;
    shutdown.time = platform::wallClock100ns();
    // A full queue drops the marker like any record; keep offering it while the
    // writer drains, so that the writer always ends and can be joined.
    for (int i = 0; i < kStopPolls && !queue_.bounded_push(shutdown); ++i) std::this_thread::sleep_for(kStopPoll);
    writerThread_.join();
}

} // namespace TarvoLogger
