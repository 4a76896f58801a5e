/*
 * Passes a warning on to the host only when the limiter's count is not negative, adding that count
 * when it is above zero.
 */
#include "web/server/limited_warnings.h"

#include "platform/clock.h"
#include "web/server/web_server_host.h"

LimitedWarnings::LimitedWarnings(WebServerHost& host) : host_(host)
{
    if (TarvoLogger::Logger* logger = host_.repeatLogger()) limiter_.reportTo(*logger, TarvoLogger::LogLevel::Warning);
}

int64_t LimitedWarnings::admit()
{
    std::lock_guard lock(mutex_);
    return limiter_.admit(platform::monotonicNanoseconds());
}

void LimitedWarnings::emit(std::string line, const char* what, int64_t held)
{
    // Comes before the suffix is added, so the limiter gets the line without its count.
    limiter_.remember("{}", fmt::make_format_args(line));
    // With held 3 and "refusals", the line gains " (3 more refusals held back before it)".
    if (held > 0) line += " (" + std::to_string(held) + " more " + what + " held back before it)";
    host_.logWarning(line);
}
