#pragma once

#include "logging/log_record.h"
#include "logging/log_sinker.h"
#include "platform/non_copyable.h"

#include <boost/lockfree/queue.hpp>
#include <fmt/format.h>

#include <atomic>
#include <thread>

namespace TarvoLogger {

// The process logger. log() formats on the calling thread into a fixed record
// and pushes it into a lock-free queue of 256 records; one writer thread hands
// the records to the sinks. A log call never blocks and never allocates; a
// record that finds 256 waiting is dropped.
class Logger : NonCopyable, public LogSinker {
public:
    Logger();
    virtual ~Logger();

    template <class... Args>
    void log(int /*target*/, LogLevel level, fmt::format_string<Args...> format, Args&&... args)
    {
        if (!enabled_.load(std::memory_order_acquire)) return;
        LogRecord record;
        formatInto(record, level, format, fmt::make_format_args(args...));
        push(record);
    }

    void logWarning(const char* format, const char* text);

    // Starts the writer thread; called once by the owner right after construction.
    void start();
    // Disables logging, asks the writer to write what is queued and joins it
    // (waiting at most about 2000 ms for the drain).
    void stop();
    // Set by the logging set-up once the sinks are installed.
    void enable();

    bool isEnabled() const { return enabled_.load(std::memory_order_acquire); }

private:
    static void formatInto(LogRecord& record, LogLevel level, fmt::string_view format, fmt::format_args args);
    void push(const LogRecord& record);
    void consumerThread();

    std::atomic<bool> enabled_{false};
    boost::lockfree::queue<LogRecord, boost::lockfree::capacity<256>> queue_;
    std::atomic<bool> writerFinished_{false};
    std::thread writerThread_;
};

} // namespace TarvoLogger
