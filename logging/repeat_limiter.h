#pragma once

#include "logging/logger.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <cstdint>
#include <utility>

// Keeps a message that can repeat on every chunk, packet or second from
// flooding the log and the error list: a burst of occurrences is reported,
// then one per interval, and the held-back ones are counted. The next report
// says how many there were; when none follows, the logger's writer says it
// once the interval in which it would have come has ended, so a count is never
// left unsaid. With a burst of one, an occurrence is reported when a whole
// interval has passed since the last one reported. One instance per reporting
// thread and message site; admitting takes no lock and never allocates, so the
// audio thread may report through one.
class RepeatLimiter : NonCopyable {
public:
    static constexpr int64_t kSecondNs = 1'000'000'000;
    static constexpr int64_t kMinuteNs = 60 * kSecondNs;
    static constexpr int64_t kDefaultBurst = 5;

    explicit RepeatLimiter(int64_t intervalNs = kSecondNs, int64_t burst = kDefaultBurst);
    ~RepeatLimiter();

    // -1 when this occurrence is to be held back; otherwise the number of
    // occurrences held back since the last count was told.
    int64_t admit(int64_t nowNs);

    // Admits an occurrence now, for a site that does not say how many were
    // held back.
    bool allow();

    // From now on the held-back occurrences of this site are told to logger at
    // level once their interval ends, named by the text of the last report.
    void reportTo(TarvoLogger::Logger& logger, TarvoLogger::LogLevel level);
    void remember(fmt::string_view format, fmt::format_args args);

    // The logger's writer: tells logger every count of its limiters whose
    // interval has ended by nowNs with no report to carry it.
    static void tellOverdue(TarvoLogger::Logger& logger, int64_t nowNs);

private:
    static constexpr std::size_t kSubjectSize = 256;

    void tellIfOverdue(TarvoLogger::Logger& logger, int64_t nowNs);

    // Owned by the reporting thread.
    int64_t intervalNs_;
    int64_t burst_;
    int64_t tokens_;
    int64_t refilledNs_ = 0;
    // Shared with the logger's writer: whichever takes the count tells it.
    std::atomic<int64_t> held_{0};
    std::atomic<int64_t> dueNs_{0}; // when the next occurrence would be reported
    std::atomic<TarvoLogger::Logger*> logger_{nullptr};
    std::atomic<TarvoLogger::LogLevel> level_{TarvoLogger::LogLevel::Info};
    // The last report's text. Whoever finds it taken (the reporter writing,
    // the writer reading) leaves it and never waits.
    std::atomic<bool> subjectTaken_{false};
    char subject_[kSubjectSize] = {};
    // The list of every limiter, for the writer's check.
    RepeatLimiter* previous_ = nullptr;
    RepeatLimiter* next_ = nullptr;
};

// Admits one occurrence; a report that follows held-back repeats is preceded
// by a line that says how many there were.
inline bool admitLogged(RepeatLimiter& limiter, TarvoLogger::Logger& logger, TarvoLogger::LogLevel level)
{
    limiter.reportTo(logger, level);
    const int64_t held = limiter.admit(logger.now());
    if (held > 0) logger.log(1, level, "{} repeats of the next message were held back", held);
    return held >= 0;
}

// Logs through a limiter; true when the message was logged.
template <class... Args>
bool logLimited(RepeatLimiter& limiter, TarvoLogger::Logger& logger, TarvoLogger::LogLevel level,
                fmt::format_string<Args...> format, Args&&... args)
{
    if (!admitLogged(limiter, logger, level)) return false;
    limiter.remember(format, fmt::make_format_args(args...));
    logger.log(1, level, format, std::forward<Args>(args)...);
    return true;
}
