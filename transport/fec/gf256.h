#pragma once

#include <array>
#include <cstdint>

// GF(2^8) with the polynomial x^8 + x^7 + x^2 + x + 1 (0x187) and generator 2,
// as the redundancy code uses it. Every table is built at compile time.
namespace gf256 {

inline constexpr unsigned kPolynomial = 0x187;

// 2^i for i < 510 (period 255), entry 510 = 1, then a zero tail.
constexpr std::array<uint8_t, 1024> makeExpTable()
{
    std::array<uint8_t, 1024> table{};
    unsigned x = 1;
    for (int i = 0; i < 510; ++i) {
        table[i] = static_cast<uint8_t>(x);
        x <<= 1;
        if (x & 0x100) x ^= kPolynomial;
    }
    table[510] = 1;
    return table;
}

inline constexpr std::array<uint8_t, 1024> gf256ExpTable = makeExpTable();

// log[1] = 255 (not 0); log[0] = 512 points into the zero tail of the exp table.
constexpr std::array<uint16_t, 256> makeLogTable()
{
    std::array<uint16_t, 256> table{};
    table[0] = 512;
    for (int i = 1; i <= 255; ++i) table[gf256ExpTable[i]] = static_cast<uint16_t>(i);
    return table;
}

inline constexpr std::array<uint16_t, 256> gf256LogTable = makeLogTable();

// x * y. One zero operand lands in the zero tail of the exp table; two would
// index past its end, so zero is answered before the look-up.
constexpr uint8_t mul(uint8_t x, uint8_t y)
{
    return x == 0 || y == 0 ? 0 : gf256ExpTable[gf256LogTable[x] + gf256LogTable[y]];
}

// x / y; 0 when either is 0.
constexpr uint8_t div(uint8_t x, uint8_t y)
{
    return y == 0 ? 0 : gf256ExpTable[gf256LogTable[x] + 255 - gf256LogTable[y]];
}

constexpr std::array<uint8_t, 256> makeInverseTable()
{
    std::array<uint8_t, 256> table{};
    for (int v = 1; v < 256; ++v) table[v] = div(1, static_cast<uint8_t>(v));
    return table;
}

inline constexpr std::array<uint8_t, 256> gf256InverseTable = makeInverseTable();

// The number of ones in the 8 x 8 bit matrix of e (rows e * 2^b, b = 0..7).
constexpr int bitMatrixWeight(uint8_t e)
{
    int weight = 0;
    for (int b = 0; b < 8; ++b) {
        weight += __builtin_popcount(e);
        e = mul(e, 2);
    }
    return weight;
}

// Row y, column x of the multiply and divide tables (x * y and x / y), one
// 64 KiB block each, so that a row is one look-up per byte.
extern const std::array<std::array<uint8_t, 256>, 256> gf256MulTable;
extern const std::array<std::array<uint8_t, 256>, 256> gf256DivTable;

} // namespace gf256
