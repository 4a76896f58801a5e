/*
 * Decides by level whether a record is stored or passed on, and lets a warning or worse empty the
 * ring; it has no lock, as one thread calls it.
 */
#include "logging/log_tracer.h"

#include "platform/clock.h"

#include <algorithm>

namespace TarvoLogger {

LogTracer::LogTracer() : ring_(kRingSize) {}

void LogTracer::writeRecord(const LogRecord& record)
{
    if (record.level == LogLevel::Trace) {
        hold(record);
        return;
    }
    dispatch(record);
    if (record.level > LogLevel::Info && count_ != 0) dumpHeld();
}

void LogTracer::hold(const LogRecord& record)
{
    ring_[writeIndex_] = record;
    writeIndex_ = (writeIndex_ + 1) % kRingSize;
    count_ = std::min(count_ + 1, kRingSize);
}

void LogTracer::dumpHeld()
{
    dispatchMarker(LogLevel::TraceBegin);
    // With write index 2 and 5 records held, i runs from -3 to 1 and reads slots 509, 510, 511, 0
    // and 1.
    for (int32_t i = writeIndex_ - count_; i < writeIndex_; ++i) dispatch(ring_[(i + kRingSize) % kRingSize]);
    count_ = 0;
    dispatchMarker(LogLevel::TraceEnd);
}

void LogTracer::dispatchMarker(LogLevel marker)
{
    LogRecord record;
    record.level = marker;
    record.time = platform::wallClock100ns();
    dispatch(record);
}

} // namespace TarvoLogger
