#pragma once

#include <array>
#include <cstdint>

// GF(2^8) with the polynomial x^8 + x^7 + x^2 + x + 1 (0x187) and generator 2,
// as the redundancy code uses it. Every table is built at compile time.
namespace gf256 {

inline constexpr unsigned kPolynomial = 0x187;

struct Tables {
    std::array<uint8_t, 1024> exp{};   // 2^i for i < 510, entry 510 = 1, zero tail
    std::array<uint16_t, 256> log{};   // log[1] = 255, log[0] = 512 (into the zero tail)
    std::array<uint8_t, 256> inverse{};
};

constexpr Tables makeTables()
{
    Tables t;
    unsigned x = 1;
    for (int i = 0; i < 510; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        x <<= 1;
        if (x & 0x100) x ^= kPolynomial;
    }
    t.exp[510] = 1;
    t.log[0] = 512;
    for (int i = 1; i <= 255; ++i) t.log[t.exp[i]] = static_cast<uint16_t>(i);
    for (int v = 1; v < 256; ++v) t.inverse[v] = t.exp[255 - t.log[v]];
    return t;
}

inline constexpr Tables kTables = makeTables();

constexpr uint8_t mul(uint8_t x, uint8_t y) { return kTables.exp[kTables.log[x] + kTables.log[y]]; }

// x / y; 0 when either is 0.
constexpr uint8_t div(uint8_t x, uint8_t y)
{
    return y == 0 ? 0 : kTables.exp[kTables.log[x] + 255 - kTables.log[y]];
}

constexpr uint8_t inverse(uint8_t x) { return kTables.inverse[x]; }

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
extern const std::array<std::array<uint8_t, 256>, 256> kMulTable;
extern const std::array<std::array<uint8_t, 256>, 256> kDivTable;

} // namespace gf256
