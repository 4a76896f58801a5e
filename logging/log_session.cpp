#include "logging/log_session.h"

#include "app/instance_config.h"
#include "logging/file_log_sink.h"
#include "logging/log_tracer.h"
#include "logging/stdout_log_sink.h"
#include "platform/thread.h"

#include <memory>

namespace {
constexpr const char* kLogFilePrefix = "tarvocom";
} // namespace

LogSession::LogSession(TarvocomInstanceConfig& config) : config_(config) {}

LogSession::~LogSession()
{
    platform::setThreadSettingsReporter(nullptr);
    config_.getLogger().stop();
}

void LogSession::setUpLogging(const std::string& folder)
{
    using namespace TarvoLogger;
    auto console = std::make_shared<StdoutLogSink>();
    console->setMinLevel(LogLevel::Info);
    auto tracer = std::make_shared<LogTracer>();
    auto file = std::make_shared<FileLogSink>(config_, folder, kLogFilePrefix);
    file->setMinLevel(LogLevel::Trace);
    tracer->addSink(file);

    Logger& logger = config_.getLogger();
    logger.addSink(console);
    logger.addSink(tracer);
    logger.enable();
    platform::setThreadSettingsReporter(
        [&logger](const std::string& text) { logger.log(1, LogLevel::Warning, "{}", text); });
}
