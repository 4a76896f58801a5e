#pragma once

namespace test_decoder {

// 2^x by the 66-entry table of 2^(i/64) with linear interpolation, in each
// codec's own precision and rounding (the rate feedback and the bit-rate scale
// depend on every bit of it).
double pow2(double x);
float pow2(float x);

// The table entries, each 2^(i/64) computed in extended precision and rounded
// once to double; the float table rounds those doubles.
double exp2TableDouble(int i);
float exp2TableFloat(int i);

} // namespace test_decoder
