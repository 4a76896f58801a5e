#include "logging/stdout_log_sink.h"

#include <cstdio>

namespace TarvoLogger {

void StdoutLogSink::write(const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace TarvoLogger
