#include "logging/repeat_limiter.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// Every limiter of the process, linked through the limiters themselves so that
// building one never allocates. Taken by construction, destruction and the
// writers' checks, never by a report.
struct LimiterList {
    std::mutex mutex;
    RepeatLimiter* first = nullptr;
};

LimiterList& limiterList()
{
    static LimiterList list;
    return list;
}

} // namespace

RepeatLimiter::RepeatLimiter(int64_t intervalNs, int64_t burst) : intervalNs_(intervalNs), burst_(burst), tokens_(burst)
{
    LimiterList& list = limiterList();
    std::lock_guard lock(list.mutex);
    next_ = list.first;
    if (next_) next_->previous_ = this;
    list.first = this;
}

RepeatLimiter::~RepeatLimiter()
{
    LimiterList& list = limiterList();
    std::lock_guard lock(list.mutex);
    // The logger forgets its limiters before it goes, so one still named here is alive.
    if (TarvoLogger::Logger* logger = logger_.load(std::memory_order_acquire))
        tellHeld(*logger, 0, Telling::Now);
    if (previous_) previous_->next_ = next_;
    else list.first = next_;
    if (next_) next_->previous_ = previous_;
}

int64_t RepeatLimiter::admit(int64_t nowNs)
{
    if (tokens_ < burst_) {
        const int64_t earned = (nowNs - refilledNs_) / intervalNs_;
        if (earned > 0) {
            tokens_ = std::min(burst_, tokens_ + earned);
            refilledNs_ += earned * intervalNs_;
        }
    }
    if (tokens_ == 0) {
        dueNs_.store(refilledNs_ + intervalNs_, std::memory_order_relaxed);
        held_.fetch_add(1, std::memory_order_release);
        return -1;
    }
    if (tokens_ == burst_) refilledNs_ = nowNs;
    --tokens_;
    return held_.exchange(0, std::memory_order_acq_rel);
}

void RepeatLimiter::reportTo(TarvoLogger::Logger& logger, TarvoLogger::LogLevel level)
{
    level_.store(level, std::memory_order_relaxed);
    logger_.store(&logger, std::memory_order_release);
}

void RepeatLimiter::remember(fmt::string_view format, fmt::format_args args)
{
    if (subjectTaken_.exchange(true, std::memory_order_acquire)) return;
    const std::size_t n = fmt::vformat_to_n(subject_, kSubjectSize - 1, format, args).size;
    subject_[std::min(n, kSubjectSize - 1)] = '\0';
    subjectTaken_.store(false, std::memory_order_release);
}

bool RepeatLimiter::logTally(TarvoLogger::Logger& logger, TarvoLogger::LogLevel level,
                             fmt::format_string<int64_t> format, int64_t count)
{
    reportTo(logger, level);
    const fmt::string_view text = format;
    tallyFormat_.store(text.data(), std::memory_order_relaxed);
    tally_.fetch_add(count, std::memory_order_acq_rel);
    // The tally is the count: the number of held reports says nothing more.
    if (admit(logger.now()) < 0) return false;
    // The writer may have told part of the tally meanwhile; what is left is told here.
    const int64_t total = tally_.exchange(0, std::memory_order_acq_rel);
    if (total > 0) logger.log(1, level, fmt::runtime(text), total);
    return true;
}

void RepeatLimiter::tellOverdue(TarvoLogger::Logger& logger, int64_t nowNs)
{
    LimiterList& list = limiterList();
    std::lock_guard lock(list.mutex);
    for (RepeatLimiter* limiter = list.first; limiter; limiter = limiter->next_)
        limiter->tellHeld(logger, nowNs, Telling::WhenDue);
}

void RepeatLimiter::tellAllHeld(TarvoLogger::Logger& logger)
{
    LimiterList& list = limiterList();
    std::lock_guard lock(list.mutex);
    for (RepeatLimiter* limiter = list.first; limiter; limiter = limiter->next_)
        limiter->tellHeld(logger, 0, Telling::Now);
}

void RepeatLimiter::forget(TarvoLogger::Logger& logger)
{
    LimiterList& list = limiterList();
    std::lock_guard lock(list.mutex);
    for (RepeatLimiter* limiter = list.first; limiter; limiter = limiter->next_) {
        TarvoLogger::Logger* named = &logger;
        limiter->logger_.compare_exchange_strong(named, nullptr, std::memory_order_acq_rel);
    }
}

void RepeatLimiter::tellHeld(TarvoLogger::Logger& logger, int64_t nowNs, Telling telling)
{
    if (logger_.load(std::memory_order_acquire) != &logger || held_.load(std::memory_order_acquire) == 0) return;
    if (telling == Telling::WhenDue && nowNs < dueNs_.load(std::memory_order_relaxed)) return;
    if (const char* format = tallyFormat_.load(std::memory_order_relaxed)) {
        held_.store(0, std::memory_order_release);
        const int64_t total = tally_.exchange(0, std::memory_order_acq_rel);
        if (total > 0) logger.log(1, level_.load(std::memory_order_relaxed), fmt::runtime(format), total);
        return;
    }
    // The text is being written: a check when due leaves the count to the next
    // one; a last telling waits the few microseconds a format takes.
    while (subjectTaken_.exchange(true, std::memory_order_acquire)) {
        if (telling == Telling::WhenDue) return;
        std::this_thread::yield();
    }
    tellHeldText(logger);
    subjectTaken_.store(false, std::memory_order_release);
}

void RepeatLimiter::tellHeldText(TarvoLogger::Logger& logger)
{
    const int64_t held = held_.exchange(0, std::memory_order_acq_rel);
    if (held > 0)
        logger.log(1, level_.load(std::memory_order_relaxed), "{} repeats of this message were held back: {}", held,
                   static_cast<const char*>(subject_));
}
