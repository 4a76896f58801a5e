/*
 * Builds the bit stream of a repeating RDS announcement from a station description. rdsGroupCycle
 * lays out the name groups and then the text groups, rdsGroupBits serialises them with their
 * checkwords, and rdsSeamlessLoopBits repeats the result until it can loop. rdsLoopSamples then
 * converts that loop's bit count to a sample count, so it expects the output of
 * rdsSeamlessLoopBits. The functions share no state beyond the constants here.
 */
#include "tools/composite_generator/rds_groups.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr unsigned kGroupType0 = 0;
constexpr unsigned kGroupType2 = 2;
constexpr unsigned kPilotAlignedBits = 19;
constexpr std::size_t kSamplesPerPilotAlignedBits = 3072;
constexpr uint16_t kNoAlternativeFrequencies = 0xE0CD;  // "no AF exists", filler
constexpr std::size_t kRadioTextLength = 64;

// Block B of a version A group: type, version, TP, PTY and five group bits.
uint16_t blockB(const RdsStation& station, unsigned groupType, unsigned groupBits)
{
    // With the default station, name segment 3 has group bits 15 and programme type 10, which
    // gives 0x014F.
    return static_cast<uint16_t>(groupType << 12 | (station.trafficProgramme ? 1u : 0u) << 10
                                 | (station.programmeType & 0x1Fu) << 5 | (groupBits & 0x1Fu));
}

uint16_t characters(const std::string& text, std::size_t at)
{
    // Positions past the end read as spaces, so short names and a last partly filled text segment
    // need no padding beforehand.
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(i < text.size() ? text[i] : ' '); };
    return static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
}

std::string terminatedRadioText(const std::string& text)
{
    std::string terminated = text.substr(0, kRadioTextLength);
    // A text that fills all 64 places gets no carriage return, as there is no room left for one.
    if (terminated.size() < kRadioTextLength) terminated += '\r';
    return terminated;
}

} // namespace

uint16_t rdsCheckword(uint16_t information, uint16_t offset)
{
    uint32_t remainder = static_cast<uint32_t>(information) << 10;
    // Long division modulo 2: each set bit from 25 down to 10 is cancelled by the shifted
    // generator, leaving a 10-bit remainder. Information 1 starts as 0x400, becomes 0x1B9, and
    // with offset A yields 0x145.
    for (int bit = 25; bit >= 10; --bit)
        if (remainder & (1u << bit)) remainder ^= kGenerator << (bit - 10);
    return static_cast<uint16_t>(remainder ^ offset);
}

RdsGroup rdsGroup0A(const RdsStation& station, unsigned segment)
{
    const unsigned address = segment & 3u;
    // Decoder identification, one bit per segment; d0 (segment 3) says stereo.
    const unsigned stereo = address == 3 ? 1u : 0u;
    const unsigned music = 1;
    const unsigned groupBits = music << 3 | stereo << 2 | address;
    return {station.pi, blockB(station, kGroupType0, groupBits), kNoAlternativeFrequencies,
            characters(station.ps, 2 * address)};
}

RdsGroup rdsGroup2A(const RdsStation& station, unsigned segment)
{
    const std::string text = terminatedRadioText(station.radioText);
    const unsigned address = segment & 15u;
    return {station.pi, blockB(station, kGroupType2, address), characters(text, 4 * address),
            characters(text, 4 * address + 2)};
}

std::vector<RdsGroup> rdsGroupCycle(const RdsStation& station)
{
    std::vector<RdsGroup> cycle;
    for (unsigned segment = 0; segment < 4; ++segment) cycle.push_back(rdsGroup0A(station, segment));
    // Rounds up to whole groups of four characters: 56 characters and the carriage return make 57,
    // hence 15 segments. An empty text still yields one segment, for its carriage return.
    const std::size_t textSegments = (terminatedRadioText(station.radioText).size() + 3) / 4;
    for (unsigned segment = 0; segment < textSegments; ++segment) cycle.push_back(rdsGroup2A(station, segment));
    return cycle;
}

std::vector<bool> rdsGroupBits(const std::vector<RdsGroup>& groups)
{
    static constexpr uint16_t kOffsets[4] = {rds_offset::kA, rds_offset::kB, rds_offset::kC, rds_offset::kD};
    std::vector<bool> bits;
    for (const RdsGroup& group : groups) {
        for (std::size_t block = 0; block < 4; ++block) {
            const uint32_t word = static_cast<uint32_t>(group[block]) << 10 | rdsCheckword(group[block], kOffsets[block]);
            for (int bit = 25; bit >= 0; --bit) bits.push_back((word >> bit) & 1u);
        }
    }
    return bits;
}

std::vector<bool> rdsSeamlessLoopBits(const std::vector<RdsGroup>& cycle)
{
    const std::vector<bool> cycleBits = rdsGroupBits(cycle);
    // The smallest repeat count that makes the length a multiple of 19 bits. A cycle of 19 groups
    // has 1976 bits and needs one pass, while a single group of 104 bits needs 19. The cycle must
    // hold at least one group, since its bit count is the divisor.
    std::size_t repeats = std::lcm(cycleBits.size(), std::size_t{kPilotAlignedBits}) / cycleBits.size();
    const auto ones = static_cast<std::size_t>(std::count(cycleBits.begin(), cycleBits.end(), true));
    // Doubling makes the number of ones even and keeps the length a multiple of 19.
    if ((ones * repeats) % 2 != 0) repeats *= 2;
    std::vector<bool> loop;
    for (std::size_t r = 0; r < repeats; ++r) loop.insert(loop.end(), cycleBits.begin(), cycleBits.end());
    return loop;
}

std::size_t rdsLoopSamples(const std::vector<bool>& loopBits)
{
    // Dividing first loses nothing for a seamless loop: 1976 bits are 104 units, or 319488
    // samples.
    return loopBits.size() / kPilotAlignedBits * kSamplesPerPilotAlignedBits;
}
