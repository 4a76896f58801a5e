/*
 * Turns a GPS status into readouts held in two places, the tree's gpsStatus area and a set of
 * parameters. The area is filled first, and the parameters then take their texts from it, all
 * under one lock.
 */
#include "web/channels/status_readouts.h"

#include "config/gps_stamp_status.h"
#include "params/p_bool.h"
#include "params/p_string.h"
#include "params/param_tree.h"

#include <cstdio>
#include <mutex>

namespace {

constexpr int32_t kGpsLock = 11771;
constexpr int32_t kNmeaData = 13024;
constexpr int32_t kNmeaTime = 13025;
constexpr int32_t kRemainingOffset = 13037;
constexpr int32_t kSamplesPerNmea = 13041;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kMatchTolerance = 5;

void formatTime(char* out, std::size_t size, uint32_t second, const char* suffix)
{
    // Hours are not padded: second 3725 gives "1:02:05".
    std::snprintf(out, size, "%u:%02u:%02u%s", second / 3600, (second / 60) % 60, second % 60, suffix);
}

void setBool(ParamTree& tree, int32_t id, bool v)
{
    // An id that the tree does not hold as this type is skipped.
    if (auto* p = tree.find<PBool>(id)) p->setValue(v);
}

void setText(ParamTree& tree, int32_t id, const char* text)
{
    if (auto* p = tree.find<PString>(id)) p->setValue(text);
}

} // namespace

void refreshGpsReadouts(ParamTree& tree, const GpsStampStatus& status)
{
    // Mind the names: the GPS lock comes from state, while the field called locked feeds the NMEA
    // data flag.
    const bool locked = status.state == 1;
    const bool nmeaData = status.locked;
    const uint32_t nmeaSecond = status.latestCode % kSecondsPerDay;
    const uint32_t pulseSecond = status.matchedCode % kSecondsPerDay;
    // Adding a day first keeps the unsigned difference from wrapping, also over midnight: pulse 2
    // and NMEA 86399 are 3 apart. A pulse one second behind gives 86399 and counts as not matched.
    const uint32_t apart = (pulseSecond + kSecondsPerDay - nmeaSecond) % kSecondsPerDay;

    // Held to the end, because the setText calls still read the area's texts.
    std::lock_guard lock(tree.gpsStatusMutex);
    GpsStatusArea& area = tree.gpsStatus;
    area.gpsLockStatus = locked ? 1 : 0;
    area.nmeaDataSeen = nmeaData ? 1 : 0;
    if (apart < kMatchTolerance) formatTime(area.nmeaText, 64, nmeaSecond, "");
    else formatTime(area.nmeaText, 64, pulseSecond, " (not matched to pulse)");
    std::snprintf(area.remainingOffsetText, 64, "%.3f seconds", static_cast<double>(status.meanOffset));
    if (nmeaData) std::snprintf(area.averageSamplesText, 64, "%.1f samples", static_cast<double>(status.measuredRate));
    else area.averageSamplesText[0] = '\0';

    setBool(tree, kNmeaData, nmeaData);
    setText(tree, kNmeaTime, area.nmeaText);
    setBool(tree, kGpsLock, locked);
    setText(tree, kRemainingOffset, area.remainingOffsetText);
    setText(tree, kSamplesPerNmea, area.averageSamplesText);
}
