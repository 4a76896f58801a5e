#pragma once

#include <cstdint>
#include <span>

// The receiver's own copy of the constants that fix the erasure code's
// generator matrices, kept apart from the sender's, so that a slip in either
// copy shows as a disagreement between sender and receiver.
namespace test_receiver {

inline constexpr int kRowValueCount = 254;
inline constexpr int kFirstStoredM = 2;
inline constexpr int kLastStoredM = 6;

// X_r, r = 1..254: the value of row r of a generator matrix.
uint8_t rowValue(int r);

// a(m, r) of the fixed tables, m = 2..6, r = 1..m-1.
uint8_t rowFactor(int m, int r);

// The 256 - m column values of the fixed table for m = 2..6, in column order.
std::span<const uint8_t> storedColumnValues(int m);

} // namespace test_receiver
