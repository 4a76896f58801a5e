#pragma once

#include "logging/log_sink.h"

namespace TarvoLogger {

// Writes each line to standard output and flushes it at once, so that the
// console shows a line as soon as the writer handles it.
class StdoutLogSink : public LogSink {
public:
    void write(const char* text, std::size_t length) override;
    bool wantsText() const override { return true; }
};

} // namespace TarvoLogger
