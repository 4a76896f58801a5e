#pragma once

#include <cstddef>
#include <cstdint>

// What the header of a data packet carries besides the payload.
struct TrpHeaderFields {
    int32_t streamFormat = 0;   // 0 .. 3; 0 or below is framed as format 0
    bool keyframe = false;
    bool differenceCoding = false;
    bool quadratureSilent = false;
    bool soundcardSource = false;
    bool stampValid = false;    // formats 1 .. 3 only
    float stampOffset = 0.0f;   // in 192 kHz sample periods
    int32_t stampCode = 0;      // second of the day
    float peak = 0.0f;          // format 3 only; full scale 1.0
    uint32_t sampleCounter = 0;
    uint32_t sampleCount = 0;
};

inline constexpr std::size_t kMaxTrpHeader = 15;
inline constexpr uint8_t kRedundancyMarker = 0x80; // bit 7 of byte 1
inline constexpr uint8_t kPadLengthMask = 0x0C;    // bits 2, 3 of byte 1

// Writes the header into out (at least kMaxTrpHeader bytes); returns its length.
std::size_t writeTrpHeader(uint8_t* out, const TrpHeaderFields& fields);
