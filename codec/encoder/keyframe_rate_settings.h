#pragma once

#include <cstdint>

// The configured rate values that every keyframe hands to the encoder in use.
// bitRate is the one the keyframe announces; the encoder holds it to the range
// of its stream format.
struct KeyframeRateSettings {
    int32_t streamFormat = 3;
    int32_t bitRate = 320;      // kbit/s
    bool plusMode = false;      // in force: stream format 3 with Plus set
    bool variableRate = false;  // in force: Plus in force with VBR set
    int32_t noiseLevel = 1;     // VBR step floor in units of 2^-15
    int32_t maxRate = 0;        // kbit/s; 0 follows the bit rate
};
