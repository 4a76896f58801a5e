#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// RDS groups as the broadcast standard builds them: four blocks of 16
// information bits, each followed by a 10-bit checkword (the remainder of the
// information times x^10 divided by x^10+x^8+x^7+x^5+x^4+x^3+1) to which the
// block's offset word is added.
using RdsGroup = std::array<uint16_t, 4>;

namespace rds_offset {
constexpr uint16_t kA = 0x0FC;
constexpr uint16_t kB = 0x198;
constexpr uint16_t kC = 0x168;
constexpr uint16_t kCPrime = 0x350;
constexpr uint16_t kD = 0x1B4;
} // namespace rds_offset

uint16_t rdsCheckword(uint16_t information, uint16_t offset);

// What the test composite announces.
struct RdsStation {
    uint16_t pi = 0x7A01;
    std::string ps = "TARVOCOM";
    // 56 characters and the carriage return fill 15 groups 2A: with the four
    // 0A groups the cycle is 19 groups, a seamless loop of 1.664 s.
    std::string radioText = "Tarvocom test composite - stereo music from Planet Blupi";
    uint8_t programmeType = 10;  // pop music
    bool trafficProgramme = false;
};

// Group 0A segment 0..3: two characters of the programme service name each.
RdsGroup rdsGroup0A(const RdsStation& station, unsigned segment);
// Group 2A segment 0..15: four characters of the radio text each.
RdsGroup rdsGroup2A(const RdsStation& station, unsigned segment);

// The fixed cycle: the four 0A groups of the name, then the 2A groups of the
// radio text (ended by a carriage return when shorter than 64 characters).
std::vector<RdsGroup> rdsGroupCycle(const RdsStation& station);

// The transmitted bits of groups, first bit first: per block 16 information
// bits, most significant first, then the checkword with its offset.
std::vector<bool> rdsGroupBits(const std::vector<RdsGroup>& groups);

// The group cycle repeated until it loops without a seam at 192 kHz: a whole
// number of pilot cycles (19 bits are 3072 samples) and an even number of
// ones, so that the differential coding ends in the state it starts in.
std::vector<bool> rdsSeamlessLoopBits(const std::vector<RdsGroup>& cycle);

// Samples at 192 kHz of loop bits returned by rdsSeamlessLoopBits.
std::size_t rdsLoopSamples(const std::vector<bool>& loopBits);
