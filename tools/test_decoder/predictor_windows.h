#pragma once

#include <array>

namespace test_decoder {

// The 17 taper rows of 32 values of the current codecs: row r holds the halves
// of a 2r-point Hamming window, 0.54 - 0.46 cos(2 pi n / (2r - 1)), in its first
// and last r places and 1.0 between. Computed in double as written, left to
// right; the single-precision codec rounds each value to float.
template <typename T>
const std::array<std::array<T, 32>, 17>& predictorWindows();

} // namespace test_decoder
