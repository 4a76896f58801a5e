#pragma once

#include "logging/log_sink.h"

#include <functional>
#include <string>

namespace TarvoLogger {

// Writes each line to standard output and flushes it at once, so that the
// console shows a line as soon as the writer handles it. When standard output
// can no longer be written (a pipe whose reader has left, a full disk), the
// sink tells onClosed once, with the system's reason, and writes nothing more.
class StdoutLogSink : public LogSink {
public:
    using ClosedHandler = std::function<void(const std::string& reason)>;

    explicit StdoutLogSink(ClosedHandler onClosed = {}) : onClosed_(std::move(onClosed)) {}

    void write(const char* text, std::size_t length) override;
    bool wantsText() const override { return true; }

private:
    ClosedHandler onClosed_;
    bool closed_ = false;
};

} // namespace TarvoLogger
