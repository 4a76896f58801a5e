#pragma once

#include "logging/logger.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <cstdint>
#include <utility>

// Keeps a message that can repeat on every chunk, packet, request or second
// from flooding the log and the error list: a burst of occurrences is
// reported, then one per interval (a minute unless a test picks another), and
// the held-back ones are counted. The next report says how many there were;
// when none follows, it is said once the interval in which that report would
// have come has ended, at the logger's stop, or when the limiter goes, so a
// count is never left unsaid. With a burst of one, an occurrence is reported
// when a whole interval has passed since the last one reported. One instance
// per reporting thread and message; admitting takes no lock and never
// allocates, so the audio thread may report through one.
class RepeatLimiter : NonCopyable {
public:
    static constexpr int64_t kSecondNs = 1'000'000'000;
    static constexpr int64_t kMinuteNs = 60 * kSecondNs;
    static constexpr int64_t kDefaultBurst = 5;

    explicit RepeatLimiter(int64_t intervalNs = kMinuteNs, int64_t burst = kDefaultBurst);
    // Tells the count held back, if any, to the logger it reports to.
    ~RepeatLimiter();

    // -1 when this occurrence is to be held back; otherwise the number of
    // occurrences held back since the last count was told.
    int64_t admit(int64_t nowNs);

    // From now on the held-back occurrences of this site are told to logger at
    // level once their interval ends, named by the text of the last report.
    void reportTo(TarvoLogger::Logger& logger, TarvoLogger::LogLevel level);
    void remember(fmt::string_view format, fmt::format_args args);

    // For a message that carries a count of its own (packets dropped): count
    // is added to the tally, told with format (a literal holding one {}) by
    // the next report let through or, when none comes, as a held count is.
    // Every unit added is told once.
    bool logTally(TarvoLogger::Logger& logger, TarvoLogger::LogLevel level, fmt::format_string<int64_t> format,
                  int64_t count);

    // The logger's writer: tells logger every count of its limiters whose
    // interval has ended by nowNs with no report to carry it.
    static void tellOverdue(TarvoLogger::Logger& logger, int64_t nowNs);
    // The logger's stop: tells every count held back for logger, due or not.
    static void tellAllHeld(TarvoLogger::Logger& logger);
    // The logger is going: no limiter reports to it any more.
    static void forget(TarvoLogger::Logger& logger);

private:
    static constexpr std::size_t kSubjectSize = 256;

    enum class Telling { WhenDue, Now };
    void tellHeld(TarvoLogger::Logger& logger, int64_t nowNs, Telling telling);
    void tellHeldText(TarvoLogger::Logger& logger);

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
    // A tally message's format (a literal), and the units not yet told.
    std::atomic<const char*> tallyFormat_{nullptr};
    std::atomic<int64_t> tally_{0};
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
