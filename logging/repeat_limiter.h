#pragma once

#include "logging/logger.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// Keeps a message that can repeat on every chunk, packet or second from
// flooding the log and the error list: a burst of occurrences is reported,
// then one per interval, and the held-back ones are counted so that the next
// report can say how many there were. With a burst of one, an occurrence is
// reported when a whole interval has passed since the last one reported. One
// instance per reporting thread and message site; no lock.
class RepeatLimiter {
public:
    static constexpr int64_t kSecondNs = 1'000'000'000;
    static constexpr int64_t kMinuteNs = 60 * kSecondNs;
    static constexpr int64_t kDefaultBurst = 5;

    explicit RepeatLimiter(int64_t intervalNs = kSecondNs, int64_t burst = kDefaultBurst)
        : intervalNs_(intervalNs), burst_(burst), tokens_(burst)
    {
    }

    // -1 when this occurrence is to be held back; otherwise the number of
    // occurrences held back since the last one reported.
    int64_t admit(int64_t nowNs)
    {
        if (tokens_ < burst_) {
            const int64_t earned = (nowNs - refilledNs_) / intervalNs_;
            if (earned > 0) {
                tokens_ = std::min(burst_, tokens_ + earned);
                refilledNs_ += earned * intervalNs_;
            }
        }
        if (tokens_ == 0) {
            ++held_;
            return -1;
        }
        if (tokens_ == burst_) refilledNs_ = nowNs;
        --tokens_;
        return std::exchange(held_, 0);
    }

    // Admits an occurrence now, for a site that does not say how many were
    // held back.
    bool allow() { return admit(platform::monotonicNanoseconds()) >= 0; }

private:
    int64_t intervalNs_;
    int64_t burst_;
    int64_t tokens_;
    int64_t refilledNs_ = 0;
    int64_t held_ = 0;
};

// Admits one occurrence; a report that follows held-back repeats is preceded
// by a line that says how many there were.
inline bool admitLogged(RepeatLimiter& limiter, TarvoLogger::Logger& logger, TarvoLogger::LogLevel level)
{
    const int64_t held = limiter.admit(platform::monotonicNanoseconds());
    if (held > 0) logger.log(1, level, "{} repeats of the next message were held back", held);
    return held >= 0;
}

// Logs through a limiter.
template <class... Args>
void logLimited(RepeatLimiter& limiter, TarvoLogger::Logger& logger, TarvoLogger::LogLevel level,
                fmt::format_string<Args...> format, Args&&... args)
{
    if (admitLogged(limiter, logger, level)) logger.log(1, level, format, std::forward<Args>(args)...);
}
