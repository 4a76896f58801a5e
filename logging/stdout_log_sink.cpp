/*
 * Passes log text to stdout until the first failed write or flush.
 */
#include "logging/stdout_log_sink.h"

#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>

namespace TarvoLogger {

void StdoutLogSink::write(const char* text, std::size_t length)
{
    if (closed_) return;
    errno = 0;
    if (std::fwrite(text, 1, length, stdout) == length && std::fflush(stdout) == 0) return;
    // Set before the handler runs, so a write the handler makes returns at once.
    closed_ = true;
    const int error = errno;
    if (onClosed_) onClosed_(platform::errorText(error));
}

} // namespace TarvoLogger
