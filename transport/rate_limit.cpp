/*
 * Estimates in floating point how long queued bytes take at the rate limit, and compares the
 * finish time with a deadline to decide whether to drop.
 */
#include "transport/rate_limit.h"


namespace rate_limit {

namespace {
constexpr float kSamplesPerBlock = 2040.0f;
constexpr float kFixedAllowanceMs = 50.99f;
} // namespace

int64_t dropAllowanceMs(int32_t m, int32_t bitrateKbps, int32_t sampleRate, uint32_t bytesPerSecond)
{
    if (sampleRate <= 0 || bytesPerSecond == 0) return static_cast<int64_t>(kFixedAllowanceMs);
    // For m = 2, 128 kbps, 48000 Hz and 20000 bytes per second: 10880 bits, 102 ms after the
    // factor 1.5, plus 50.99, cut to 152.
    const float blockBits = static_cast<float>(m) * (static_cast<float>(bitrateKbps) * 1000.0f) *
                            (kSamplesPerBlock / static_cast<float>(sampleRate));
    const float allowance = 1500.0f * blockBits / (static_cast<float>(bytesPerSecond) * 8.0f) + kFixedAllowanceMs;
    return static_cast<int64_t>(allowance);
}

int64_t transmitTime(uint64_t bytes, uint32_t bytesPerSecond)
{
    // The rate must not be zero, since the quotient would then have no int64_t value.
    return static_cast<int64_t>(static_cast<double>(bytes) / static_cast<double>(bytesPerSecond) * 1e9);
}

bool mustDropLowPriority(int64_t now, uint64_t queuedBytes, int64_t newestQueueTime, int64_t allowanceMs,
                         uint32_t bytesPerSecond)
{
    const int64_t deadline = newestQueueTime + allowanceMs * 1'000'000;
    const int64_t finish = now + transmitTime(queuedBytes, bytesPerSecond);
    return finish > deadline;
}

} // namespace rate_limit
