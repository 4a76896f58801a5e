/*
 * Raises the soft descriptor limit to the hard one and keeps the former soft value in an atomic,
 * from which limitBeforeRaise builds its answer.
 */
#include "platform/descriptor_limit.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace platform {
namespace {

// RLIM_INFINITY while the limit was never raised.
std::atomic<rlim_t> softLimitBeforeRaise{RLIM_INFINITY};

} // namespace

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // The old value is kept only after a successful raise, so a failed one still counts as never
    // raised.
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) softLimitBeforeRaise = before;
}

long descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

bool limitBeforeRaise(rlimit& limit)
{
    const rlim_t before = softLimitBeforeRaise;
    if (before == RLIM_INFINITY || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // The hard limit may have dropped since, and a soft limit above it would be refused.
    limit.rlim_cur = std::min(before, limit.rlim_max);
    return true;
}

} // namespace platform
