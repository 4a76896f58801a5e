#include "logging/repeat_limiter.h"

#include "platform/clock.h"

#include <algorithm>
#include <mutex>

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

bool RepeatLimiter::allow() { return admit(platform::monotonicNanoseconds()) >= 0; }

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

void RepeatLimiter::tellOverdue(TarvoLogger::Logger& logger, int64_t nowNs)
{
    LimiterList& list = limiterList();
    std::lock_guard lock(list.mutex);
    for (RepeatLimiter* limiter = list.first; limiter; limiter = limiter->next_) limiter->tellIfOverdue(logger, nowNs);
}

void RepeatLimiter::tellIfOverdue(TarvoLogger::Logger& logger, int64_t nowNs)
{
    if (logger_.load(std::memory_order_acquire) != &logger) return;
    if (held_.load(std::memory_order_acquire) == 0 || nowNs < dueNs_.load(std::memory_order_relaxed)) return;
    // Being written: the next check tells it.
    if (subjectTaken_.exchange(true, std::memory_order_acquire)) return;
    const int64_t held = held_.exchange(0, std::memory_order_acq_rel);
    if (held > 0)
        logger.log(1, level_.load(std::memory_order_relaxed), "{} repeats of this message were held back: {}", held,
                   static_cast<const char*>(subject_));
    subjectTaken_.store(false, std::memory_order_release);
}
