/*
 * Words the ring's error lines and sends each through the limiter its caller passes, which must
 * belong to the side that calls.
 */
#include "audio/sample_ring_buffer.h"

#include "config/instance_config.h"

namespace ring_report {

using TarvoLogger::LogLevel;

// The ring has already released its elements when it calls this; 1024 requested with 300 unread
// gives count 300, and the other 724 are then zeroed.
void shortRead(TarvocomInstanceConfig* config, RepeatLimiter& limiter, uint32_t requested, const std::string& name,
               uint32_t count, uint32_t slide)
{
    logLimited(limiter, config->getLogger(), LogLevel::Error,
               "Buffer empty, but {:d} samples requested @ {} (reading {} instead, sliding size {})", requested, name,
               count, slide);
}

// Called before the copy, with stored already cut to the free space.
void shortWrite(TarvocomInstanceConfig* config, RepeatLimiter& limiter, uint32_t requested, const std::string& name,
                uint32_t stored)
{
    logLimited(limiter, config->getLogger(), LogLevel::Error,
               "Buffer too full: cannot write {:d} samples @ {} (writing {})", requested, name, stored);
}

void fullWindow(TarvocomInstanceConfig* config, RepeatLimiter& limiter, uint32_t frameLength, const std::string& name)
{
    logLimited(limiter, config->getLogger(), LogLevel::Error,
               "Buffer too full: cannot write {:d} samples in sliding window @ {}", frameLength, name);
}

} // namespace ring_report
