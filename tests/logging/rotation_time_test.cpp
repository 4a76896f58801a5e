/*
 * Checks a table of moments against the next 03:00 local time that nextRotationAfter gives, on
 * ordinary days, at a month's end and around both clock changes.
 */
#include "logging/rotation_time.h"
#include "tests/logging/time_zone.h"

#include <gtest/gtest.h>

using TarvoLogger::nextRotationAfter;

TEST(RotationTime, NextThreeOClockLocalTimeAcrossDaylightSavingChanges)
{
    // Must come before the table, whose local moments are worked out in this zone.
    ScopedTimeZone zone(kCentralEurope);
    struct Case {
        const char* what;
        int64_t now;
        int64_t next;
    };
    // The result is strictly later than now, so 03:00 itself gives the next day. Noon before the
    // spring change is 11:00 UTC, so the wait is 14 hours instead of 15; before the autumn change
    // it is 16.
    const Case cases[] = {
        {"a second before", localMoment(2021, 6, 2, 2, 59, 59), localMoment(2021, 6, 2, 3, 0, 0)},
        {"exactly at 03:00", localMoment(2021, 6, 2, 3, 0, 0), localMoment(2021, 6, 3, 3, 0, 0)},
        {"a second after", localMoment(2021, 6, 2, 3, 0, 1), localMoment(2021, 6, 3, 3, 0, 0)},
        {"end of month", localMoment(2021, 6, 30, 12, 0, 0), localMoment(2021, 7, 1, 3, 0, 0)},
        // The night of 28 March 2021 is one hour short: 03:00 CEST is 01:00 UTC.
        {"before spring forward", localMoment(2021, 3, 27, 12, 0, 0), utcMoment(2021, 3, 28, 1, 0, 0)},
        {"after spring forward", utcMoment(2021, 3, 28, 1, 0, 1), utcMoment(2021, 3, 29, 1, 0, 0)},
        // The night of 31 October 2021 is one hour long: 03:00 CET is 02:00 UTC.
        {"before fall back", localMoment(2021, 10, 30, 12, 0, 0), utcMoment(2021, 10, 31, 2, 0, 0)},
        {"in the repeated hour", utcMoment(2021, 10, 31, 1, 30, 0), utcMoment(2021, 10, 31, 2, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(nextRotationAfter(c.now), c.next) << c.what;
}
