#pragma once

#include <cstdint>
#include <span>

// The generator rows of the redundancy code: row 0 is all ones (XOR parity),
// rows r = 1 .. m-1 are Cauchy rows. For m = 2..6 they come from fixed tables,
// for larger m they are generated from the row values and a column order that
// depends on m.
namespace cauchy {

// Builds the fixed rows and the column orders once; later calls return at once.
// Called before the first encoding so that no group pays for it.
void prepareMatrices();

// Fixed rows for m = 2..6: row r (1 .. m-1) has 256 - m entries.
std::span<const uint8_t> cauchyStoredRow(int m, int r);

// Column values Y_0 .. Y_(255-m) for m >= 7; Y_0 = 1.
std::span<const uint8_t> cauchyGeneratedColumnValues(int m);

// Writes rows 1 .. m-1 for columns 0 .. k-1 (m >= 7) into out, row after row.
void generateRows(int k, int m, uint8_t* out);

} // namespace cauchy
