#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_decoder {

// What one block's indices decode to: the reconstructed samples of the three
// channels exactly as the encoder holds them (float codecs widened to double,
// which is exact) and the block energy the encoder hands its rate feedback.
struct BlockReconstruction {
    std::vector<double> left;
    std::vector<double> right;
    std::vector<double> quadrature;
    float energy = 0.0f;
    uint32_t energyCount = 0;
};

// The signed indices of one block, n per channel.
struct BlockIndices {
    std::vector<int32_t> left;
    std::vector<int32_t> right;
    std::vector<int32_t> quadrature;
};

// Block duration in microseconds as the encoder's rate feedback takes it.
inline uint64_t blockMicros(uint32_t n, uint32_t codingRate)
{
    return static_cast<uint32_t>(n * 1000000u) / codingRate;
}

} // namespace test_decoder
