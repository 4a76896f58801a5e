#include "logging/logger.h"

#include "logging/control_text.h"
#include "logging/repeat_limiter.h"
#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <chrono>

namespace TarvoLogger {

namespace {
constexpr std::size_t kFormatBuffer = 512;
constexpr std::size_t kMaxText = 510;
constexpr auto kIdleSleep = std::chrono::milliseconds(100);
constexpr int64_t kHeldRepeatsCheckNs = RepeatLimiter::kSecondNs;
} // namespace

Logger::Logger() = default;

Logger::~Logger()
{
    stop();
    RepeatLimiter::forget(*this);
    LogRecord discarded;
    while (queue_.pop(discarded)) {
    }
}

void Logger::start()
{
    writerThread_ = platform::startThread({"Logger"}, [this] { consumerThread(); });
}

void Logger::enable() { enabled_.store(true, std::memory_order_release); }

void Logger::logFormatted(LogLevel level, fmt::string_view format, fmt::format_args args)
{
    if (!enabled_.load(std::memory_order_acquire)) return;
    char formatted[kFormatBuffer];
    const std::size_t n = std::min(fmt::vformat_to_n(formatted, kFormatBuffer, format, args).size, kFormatBuffer);
    LogRecord record;
    record.level = level;
    // A text from outside (a setting, a request) holding CR, LF or ESC would
    // otherwise forge a log line of its own or drive the terminal.
    const std::size_t length = control_text::escapeControls({formatted, n}, std::span(record.text, kMaxText));
    record.text[length] = '\n';
    record.text[length + 1] = '\0';
    // Taken after formatting, so that the line shows when the call was made.
    record.time = platform::wallClock100ns();
    queue_.bounded_push(record);
}

void Logger::logWarning(fmt::format_string<const char*> format, const char* text)
{
    logFormatted(LogLevel::Warning, format, fmt::make_format_args(text));
}

void Logger::consumerThread()
{
    LogRecord record;
    int64_t nextCheckNs = now();
    for (;;) {
        tellHeldRepeats(nextCheckNs);
        if (queue_.pop(record)) {
            if (record.level == LogLevel::Shutdown) return;
            dispatch(record);
        } else if (stopRequested_.load(std::memory_order_acquire)) {
            return;
        } else {
            std::this_thread::sleep_for(kIdleSleep);
        }
    }
}

void Logger::tellHeldRepeats(int64_t& nextCheckNs)
{
    const int64_t nowNs = now();
    // Within a second of the last check; a clock set meanwhile may stand
    // anywhere, and is checked at once.
    if (nowNs < nextCheckNs && nowNs >= nextCheckNs - kHeldRepeatsCheckNs) return;
    RepeatLimiter::tellOverdue(*this, nowNs);
    nextCheckNs = nowNs + kHeldRepeatsCheckNs;
}

void Logger::stop()
{
    // The minute before a stop is the one read after it: its held counts are
    // queued ahead of the Shutdown record.
    RepeatLimiter::tellAllHeld(*this);
    enabled_.store(false, std::memory_order_release);
    if (!writerThread_.joinable()) return;
    LogRecord shutdown;
    shutdown.level = LogLevel::Shutdown;
    shutdown.time = platform::wallClock100ns();
    queue_.bounded_push(shutdown);
    stopRequested_.store(true, std::memory_order_release);
    writerThread_.join();
}

} // namespace TarvoLogger
