#pragma once

#include <cstdint>

// The GPS stamping status that the block thread publishes after each stamped
// block; the web interface shows it. The fields that nothing
// changes after construction keep their places.
struct GpsStampStatus {
    bool locked = false;
    bool reservedFlags1[3] = {};
    int32_t state = 0;
    bool reservedFlags2[2] = {};
    uint32_t reservedValue0 = 0;
    uint32_t reservedValue1 = 0;
    float reservedHour = 3600.0f;
    uint32_t reservedValue3 = 0;
    uint32_t matchedCode = 0;
    uint32_t latestCode = 0;
    uint32_t reservedValues[5] = {};
    float meanOffset = 0.0f;
    float measuredRate = 0.0f;
};
