#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// CRC-8 with polynomial 0x07, initial value 0, no reflection and no final XOR
// (the catalogued CRC-8/SMBUS): the check byte of a protected packet.
namespace crc8 {

inline constexpr uint8_t kPolynomial = 0x07;
inline constexpr uint8_t kInit = 0x00;
inline constexpr uint8_t kXorOut = 0x00;

constexpr std::array<uint8_t, 256> makeTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        unsigned c = static_cast<unsigned>(i);
        for (int step = 0; step < 8; ++step) c = (c & 0x80) ? (c << 1) ^ kPolynomial : c << 1;
        table[i] = static_cast<uint8_t>(c);
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> kTable = makeTable();

constexpr uint8_t compute(const uint8_t* bytes, std::size_t count)
{
    uint8_t crc = kInit;
    for (std::size_t i = 0; i < count; ++i) crc = kTable[crc ^ bytes[i]];
    return static_cast<uint8_t>(crc ^ kXorOut);
}

} // namespace crc8
