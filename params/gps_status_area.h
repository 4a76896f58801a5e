#pragma once

#include <cstdint>

// The GPS status values that the read-out entries show: filled from the GPS
// reader by the web interface and kept in step by the settings synchronisation.
struct GpsStatusArea {
    uint8_t gpsLockStatus = 0;
    uint8_t nmeaDataSeen = 0;
    char nmeaText[65] = {};
    char remainingOffsetText[65] = {};
    char averageSamplesText[65] = {};
};
