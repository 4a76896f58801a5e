#pragma once

#include <array>
#include <cstdint>

// The erasure code's generator as a receiver needs it: the element that
// multiplies data block c in recovery block j, for a group of k data blocks and
// m recovery blocks, and its 8 x 8 bit matrix in the stream's convention.
namespace test_receiver {

uint8_t generatorElement(int k, int m, int j, int c);

// Row b is the byte e * 2^b: recovery sub-block b takes data sub-block i for
// every bit i set in row b.
std::array<uint8_t, 8> bitMatrixRows(uint8_t e);

} // namespace test_receiver
