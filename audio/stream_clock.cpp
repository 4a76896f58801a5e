/*
 * Counts frames until a nominal second is in, then divides the count by the elapsed time and
 * passes the rate through two averagers in series to the published atomic. Requests arrive as
 * flags, which onBlock consumes before it counts.
 */
#include "audio/stream_clock.h"

#include "logging/logger.h"

StreamClock::StreamClock(uint32_t inputRate, int64_t nowNs) : inputRate_(inputRate), measureStartNs_(nowNs) { seed(); }

void StreamClock::seed()
{
    rateAverager_.seed(inputRate_, 1.0, 10);
    smoothedRateAverager_.empty(0);
    measuredRate_.store(smoothedRateAverager_.value(), std::memory_order_relaxed);
}

void StreamClock::onBlock(uint32_t frames, int64_t nowNs, TarvoLogger::Logger& logger)
{
    // The exchange reads and clears in one step, so a request made later is kept for the next
    // block.
    if (reseedRequested_.exchange(false)) seed();
    if (restartRequested_.exchange(false)) {
        // A block's time is when it arrived, the end of its frames: the
        // first block of a stream only marks where the window starts.
        measureStartNs_ = nowNs;
        // Otherwise the next block would measure its gap from the previous stream.
        previousBlockNs_ = nowNs;
        measuredSamples_ = 0;
        stalled_ = false;
        return;
    }
    stalled_ = stalled_ || nowNs - previousBlockNs_ > kStallNs;
    previousBlockNs_ = nowNs;
    measuredSamples_ += frames;
    // Blocks are not split: at 192000 with 1024 frames the window closes after 188 blocks, and all
    // 192512 samples are divided by their time.
    if (measuredSamples_ < inputRate_) return;
    const double elapsed = static_cast<double>(nowNs - measureStartNs_) / 1e9;
    if (elapsed >= 0.5 && elapsed <= 1.5) {
        rateAverager_.add(measuredSamples_ / elapsed);
        smoothedRateAverager_.add(rateAverager_.value());
        measuredRate_.store(smoothedRateAverager_.value(), std::memory_order_relaxed);
    } else if (!stalled_) {
        logLimited(offsetReports_, logger, TarvoLogger::LogLevel::Warning,
                   "System time offset detected, time difference is {} in sample rate measurement", elapsed);
    }
    measureStartNs_ = nowNs;
    measuredSamples_ = 0;
    stalled_ = false;
}
