#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace test_decoder {

// The RDS section of a payload: the data bits the encoder took from the RDS
// baseband, its two flags and the phase of its bit clock.
struct RdsSection {
    std::vector<uint8_t> bits; // each 0 or 1, in stream order
    bool pending = false;      // one half decision is carried into the next block
    bool boundary = false;     // a half-period boundary falls before the next block
    uint16_t clockPhase = 0;   // 1/65536 cycle, predicted for the next block's first sample
    std::size_t length = 0;
};

// Nothing when the section runs past the end of the bytes.
std::optional<RdsSection> parseRdsSection(std::span<const uint8_t> bytes);

} // namespace test_decoder
