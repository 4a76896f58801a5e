#pragma once

#include "logging/log_sink.h"
#include "logging/log_sinker.h"

#include <cstdint>
#include <vector>

namespace TarvoLogger {

// Holds Trace records back in a ring of the last 512 and passes every other
// record on to its own sinks. After a record of Warning or worse, the held
// records follow it, oldest first, between a TraceBegin and a TraceEnd marker.
class LogTracer : public LogSink, public LogSinker {
public:
    static constexpr int32_t kRingSize = 512;

    LogTracer();

    void writeRecord(const LogRecord& record) override;
    bool wantsText() const override { return false; }

private:
    void hold(const LogRecord& record);
    void dumpHeld();
    void dispatchMarker(LogLevel marker);

    std::vector<LogRecord> ring_; // allocated once, so holding a record is one copy
    int32_t writeIndex_ = 0;
    int32_t count_ = 0;
};

} // namespace TarvoLogger
