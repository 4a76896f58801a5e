#pragma once

#include <cstdint>

namespace TarvoLogger {

// The next 03:00:00 local time strictly after now, both in 100-ns units since
// 1970 UTC. Computed on the calendar, not by adding 24 hours, so that it stays
// at 03:00 across daylight-saving changes.
int64_t nextRotationAfter(int64_t now);

} // namespace TarvoLogger
