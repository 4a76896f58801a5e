#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

inline constexpr int kOutputCount = 100;

// The block of engine setting values that the settings synchronisation fills
// from the parameters and the settings apply reads; the parameters take their
// defaults from a freshly built block. One block, 64-byte aligned, no lock: the
// threads that sync and apply settings are serialised by their callers.
struct alignas(64) EncoderSettings {
    EncoderSettings()
    {
        std::fill(std::begin(outputInterface), std::end(outputInterface), -1);
        std::fill(std::begin(outputPort), std::end(outputPort), 8854);
    }

    uint8_t streamEnabled = 1;
    int32_t streamFormat = 3;
    uint8_t outputEnabled[kOutputCount] = {};
    char outputHost[kOutputCount][65] = {};
    int32_t outputInterface[kOutputCount] = {};  // -1 = automatic
    int32_t outputPort[kOutputCount] = {};
    char password[129] = {};
    char typedKey[33] = {};
    char streamKey[33] = {};   // the last byte is kept 0: at most 32 characters
    uint8_t plusMode = 0;
    uint8_t variableBitrate = 0;
    int32_t vbrNoiseLevel = 32;
    int32_t vbrMaxBitrate = 0;   // kbit/s, 0 = follow the main bit rate
    int32_t bitrate = 320;       // kbit/s, stream format 0
    int32_t bitrateV2 = 320;     // kbit/s, stream formats 1 to 3 without Plus mode
    int32_t bitratePlus = 256;   // kbit/s, Plus mode
    float resetInterval = 0.5f;  // seconds
    uint8_t protectStream = 0;
    int32_t redundancyDelay = 64;
    int32_t redundancyOverhead = 4;
    int32_t rateLimitOn = 1;
    int32_t rateLimitMargin = 100; // kbit/s
    int32_t streamBitrate = 0;     // kbit/s, written by the settings apply
    int32_t inputDevice = -1;      // a PortAudio device index
    int32_t sampleRate = 192000;   // Hz
    float inputGain = 1.0f;        // linear factor
    uint8_t tiltEnabled = 0;
    float tiltRc = 5.0f;
    uint8_t gpsEnabled = 0;
    int32_t gpsPort = -1;          // COM port number, -1 = the device name
    char gpsDeviceName[257] = {};
    float gpsDelay = 0.05f;        // seconds
    uint8_t keyAvailable = 0;      // written by the settings apply
};
