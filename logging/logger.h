#pragma once

#include "logging/log_record.h"
#include "logging/log_sinker.h"
#include "platform/clock.h"
#include "platform/non_copyable.h"

#include <boost/lockfree/queue.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace TarvoLogger {

// The record queue: its 256 nodes live inside the logger, so a push never
// allocates; a push that finds 256 records waiting fails.
using LogQueue = boost::lockfree::queue<LogRecord, boost::lockfree::capacity<256>>;

// The process logger. log() formats on the calling thread into a fixed record
// and pushes it into the lock-free queue; one writer thread hands the records
// to the sinks. A log call never blocks and never allocates; a record that
// finds 256 waiting is dropped. The writer also tells, about once a second,
// the counts of repeats held back whose interval has ended; the stop tells
// the others.
class Logger : NonCopyable, public LogSinker {
public:
    Logger();
    virtual ~Logger();

    // target is always 1 and not used. Control characters in the message are
    // shown escaped ("\x0d"); it is cut to 510 characters and a newline.
    template <class... Args>
    void log(int /*target*/, LogLevel level, fmt::format_string<Args...> format, Args&&... args)
    {
        logFormatted(level, format, fmt::make_format_args(args...));
    }

    // For the catch handlers of thread-owning objects: "Failed to join thread: {}".
    void logWarning(fmt::format_string<const char*> format, const char* text);

    // Starts the writer thread; the owner calls it once, right after construction.
    void start();
    // Tells every count its repeat limiters hold back, disables logging, lets
    // the writer write what was queued before the stop and joins it. A second
    // call does nothing more.
    void stop();
    // Called by the logging set-up once the sinks are installed.
    void enable();

    // The monotonic clock (nanoseconds, never going back) that the repeat
    // limits and the writer's check of them read; a test sets its own.
    using Clock = int64_t (*)();
    void setClock(Clock clock) { clock_.store(clock, std::memory_order_relaxed); }
    int64_t now() const { return clock_.load(std::memory_order_relaxed)(); }

private:
    void logFormatted(LogLevel level, fmt::string_view format, fmt::format_args args);
    void consumerThread();
    void tellHeldRepeats(int64_t& nextCheckNs);

    std::atomic<bool> enabled_{false};
    LogQueue queue_;
    // Set by stop(): the writer also ends on an empty queue, so that it ends
    // even when the Shutdown record found the queue full.
    std::atomic<bool> stopRequested_{false};
    std::atomic<Clock> clock_{&platform::monotonicNanoseconds};
    std::thread writerThread_;
};

} // namespace TarvoLogger
