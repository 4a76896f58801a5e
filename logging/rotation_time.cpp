#include "logging/rotation_time.h"

#include "platform/clock.h"

#include <ctime>

namespace TarvoLogger {

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int64_t kUnitsPerDay = 86'400 * kUnitsPerSecond;
constexpr int kRotationHour = 3;

// 03:00:00 local time on the day daysLater after the calendar day of local.
int64_t rotationOnDay(std::tm local, int daysLater)
{
    local.tm_mday += daysLater;
    local.tm_hour = kRotationHour;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1; // let the time zone rules decide for that day
    return static_cast<int64_t>(std::mktime(&local)) * kUnitsPerSecond;
}

} // namespace

int64_t nextRotationAfter(int64_t now)
{
    const std::tm local = platform::localTime(now / kUnitsPerSecond);
    for (int day = 0; day <= 1; ++day) {
        const int64_t candidate = rotationOnDay(local, day);
        if (candidate > now) return candidate;
    }
    return now + kUnitsPerDay; // only when the time zone rules cannot map the day
}

} // namespace TarvoLogger
