#pragma once

#include <cstdint>
#include <span>

// The constants that fix the erasure code's generator matrices. Receivers must
// use exactly these values, so they are data, never recomputed.
namespace cauchy {

inline constexpr int kRowValueCount = 254;
inline constexpr int kFirstStoredM = 2;
inline constexpr int kLastStoredM = 6;

// X_1 .. X_254: row r of a generator matrix (r >= 1) uses cauchyRowValues[r - 1].
extern const uint8_t cauchyRowValues[kRowValueCount];

// Row factors a(m, r) of the fixed tables for m = 2..6: kRowFactors[m - 2][r - 1].
inline constexpr uint8_t kRowFactors[5][5] = {
    {63},
    {133, 141},
    {151, 118, 141},
    {123, 246, 141, 173},
    {124, 246, 173, 189, 78},
};

// The 256 - m column values of the fixed table for m = 2..6, in column order.
std::span<const uint8_t> cauchyColumnValues(int m);

} // namespace cauchy
