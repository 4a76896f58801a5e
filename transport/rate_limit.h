#pragma once

#include <cstdint>

// The arithmetic of the send thread's rate limiter. All times in nanoseconds.
namespace rate_limit {

// How long after the newest queued packet the queue may still be draining
// before a redundancy packet at its head is dropped: 1.5 times the time that
// m block-sized packets need at the limit, plus 50 ms. In milliseconds.
int64_t dropAllowanceMs(int32_t m, int32_t bitrateKbps, int32_t sampleRate, uint32_t bytesPerSecond);

// The time that bytes need to leave at the limit.
int64_t transmitTime(uint64_t bytes, uint32_t bytesPerSecond);

// True when the whole queue, sent from now at the limit, would finish later
// than the newest packet's queue time plus the allowance.
bool mustDropLowPriority(int64_t now, uint64_t queuedBytes, int64_t newestQueueTime, int64_t allowanceMs,
                         uint32_t bytesPerSecond);

} // namespace rate_limit
