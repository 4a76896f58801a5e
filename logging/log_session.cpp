/*
 * Wires the logger to two routes, the console directly and the daily file only through the trace
 * ring, and on destruction detaches the thread-settings reporter before it stops the logger.
 */
#include "logging/log_session.h"

#include "logging/file_log_sink.h"
#include "logging/log_tracer.h"
#include "logging/logger.h"
#include "logging/stdout_log_sink.h"
#include "platform/thread.h"

#include <memory>

namespace {
constexpr const char* kLogFilePrefix = "tarvocom";
} // namespace

LogSession::LogSession(TarvoLogger::Logger& logger, const int32_t& folderLimitMiB)
    : logger_(logger), folderLimitMiB_(folderLimitMiB)
{
}

LogSession::~LogSession()
{
    platform::setThreadSettingsReporter(nullptr);
    logger_.stop();
}

void LogSession::setUpLogging(const std::string& folder)
{
    using namespace TarvoLogger;
    // Told on the writer thread: the warning joins the queue and reaches the file.
    auto console = std::make_shared<StdoutLogSink>([&logger = logger_](const std::string& reason) {
        logger.log(1, LogLevel::Warning, "Standard output cannot be written ({}); the log goes on in the log file only",
                   reason);
    });
    console->setMinLevel(LogLevel::Info);
    auto tracer = std::make_shared<LogTracer>();
    auto file = std::make_shared<FileLogSink>(folderLimitMiB_, folder, kLogFilePrefix);
    file->setMinLevel(LogLevel::Trace);
    // Given to the tracer alone: added to the logger as well, the file would get Info lines twice
    // and trace lines at once.
    tracer->addSink(file);

    logger_.addSink(console);
    logger_.addSink(tracer);
    // Comes after both sinks are added, since the sink list has no lock and the writer walks it
    // for each record.
    logger_.enable();
    platform::setThreadSettingsReporter(
        [&logger = logger_](const std::string& text) { logger.log(1, LogLevel::Warning, "{}", text); });
}
