#pragma once

#include "audio/exponential_averager.h"
#include "logging/repeat_limiter.h"

#include <atomic>
#include <cstdint>

namespace TarvoLogger {
class Logger;
}

// Measures the sound card's real sample rate against the monotonic clock: each
// time a nominal second of samples has arrived, the elapsed time gives one
// measurement, which two harmonic averagers smooth. A second whose samples
// came with a stall in them (a gap between blocks far beyond any period: a
// sound server held up, a card that hangs) measures the stall, not the
// clock: it is dropped unsaid, since the stream's delivery is judged and said
// elsewhere. The callback thread alone
// feeds and re-seeds the averagers; the block thread reads the published
// value and asks for a re-seed through a flag, so no averager is shared.
class StreamClock {
public:
    StreamClock(uint32_t inputRate, int64_t nowNs);

    // Callback thread: counts a block of frames that arrived at nowNs.
    void onBlock(uint32_t frames, int64_t nowNs, TarvoLogger::Logger& logger);

    // Block thread: the smoothed measured rate (0 until the first measurement).
    double measuredRate() const { return measuredRate_.load(std::memory_order_relaxed); }
    // Block thread: start the averagers over at the next callback.
    void requestReseed() { reseedRequested_.store(true); }
    // Any thread, when a new stream starts: the arrival of its first block
    // begins the next measurement, whose elapsed time would otherwise span
    // the time without a stream (the wait for a card, a reopen); that
    // block's frames came before it and are not counted.
    void restartWindow() { restartRequested_.store(true); }

private:
    void seed();

    const uint32_t inputRate_;
    // Longer than any block period of a card at this rate (a JACK period of
    // 8192 frames is 43 ms), short of the half second a measurement allows.
    static constexpr int64_t kStallNs = 250'000'000;

    int64_t measureStartNs_;
    int64_t previousBlockNs_ = measureStartNs_;
    bool stalled_ = false; // the window held a gap between blocks over kStallNs
    uint32_t measuredSamples_ = 0;
    ExponentialAverager rateAverager_ = ExponentialAverager::withGain(0.001, true);
    ExponentialAverager smoothedRateAverager_ = ExponentialAverager::withGain(0.0001, true);
    RepeatLimiter offsetReports_{RepeatLimiter::kMinuteNs};
    std::atomic<bool> reseedRequested_{false};
    std::atomic<bool> restartRequested_{false};
    std::atomic<double> measuredRate_{0.0};
};
