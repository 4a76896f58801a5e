#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test helpers for coded byte strings: a bit string ("0110 1...", spaces
// ignored) padded with zeros to whole bytes, and printing as hex.
inline std::vector<uint8_t> bitsToBytes(const std::string& bits)
{
    std::vector<uint8_t> bytes;
    int used = 8;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (c == '1') bytes.back() |= uint8_t(0x80 >> used);
        ++used;
    }
    return bytes;
}

// A code as its bit string, first bit first.
template <class Code>
std::string codeBits(const Code& c)
{
    std::string s;
    for (uint32_t i = c.length; i > 0; --i) s += ((c.code >> (i - 1)) & 1u) ? '1' : '0';
    return s;
}

inline std::string repeatBits(const std::string& bits, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += bits;
    return out;
}
