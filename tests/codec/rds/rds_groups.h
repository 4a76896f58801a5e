#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// RDS groups as the broadcast standard builds them: four 26-bit blocks, each
// 16 information bits and a 10-bit checkword (the cyclic code of
// x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1) plus the offset word of its place.
namespace rds_groups {

inline constexpr uint16_t kOffsets[4] = {0x0FC, 0x198, 0x168, 0x1B4}; // A, B, C, D

inline uint16_t checkword(uint16_t info)
{
    uint32_t reg = uint32_t(info) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (reg & (1u << bit)) reg ^= 0x5B9u << (bit - 10);
    return uint16_t(reg & 0x3FF);
}

inline void appendBlock(std::vector<bool>& bits, uint16_t info, int place)
{
    const uint32_t block = (uint32_t(info) << 10) | uint32_t(checkword(info) ^ kOffsets[place]);
    for (int b = 25; b >= 0; --b) bits.push_back(((block >> b) & 1u) != 0);
}

// The data bits of groups of four information words each.
inline std::vector<bool> groupBits(const std::vector<uint16_t>& words)
{
    std::vector<bool> bits;
    for (std::size_t i = 0; i < words.size(); ++i) appendBlock(bits, words[i], int(i % 4));
    return bits;
}

inline std::optional<uint16_t> readBlock(const std::vector<bool>& bits, std::size_t at, int place)
{
    uint32_t block = 0;
    for (std::size_t b = 0; b < 26; ++b) block = (block << 1) | (bits[at + b] ? 1u : 0u);
    const auto info = uint16_t(block >> 10);
    if ((checkword(info) ^ kOffsets[place]) != (block & 0x3FF)) return std::nullopt;
    return info;
}

struct BlockCount {
    std::size_t blocks = 0;
    std::size_t correct = 0;
    std::size_t matching = 0; // correct and equal to the word sent in that place
};

// Differentially decodes the received bits, synchronises on the first A
// block followed by a B block, and checks every block from there on against
// its syndrome and against the words sent.
inline BlockCount checkBlocks(const std::vector<bool>& received, const std::vector<uint16_t>& words)
{
    std::vector<bool> data;
    for (std::size_t i = 1; i < received.size(); ++i) data.push_back(received[i] != received[i - 1]);
    BlockCount count;
    for (std::size_t start = 0; start + 52 <= data.size(); ++start) {
        const auto a = readBlock(data, start, 0);
        const auto b = a ? readBlock(data, start + 26, 1) : std::nullopt;
        if (!b) continue;
        std::size_t word = 0;
        while (word + 1 < words.size() && !(words[word] == *a && words[word + 1] == *b)) word += 4;
        for (std::size_t at = start; at + 26 <= data.size(); at += 26, ++word) {
            const auto info = readBlock(data, at, int(word % 4));
            ++count.blocks;
            count.correct += info.has_value();
            count.matching += info.has_value() && *info == words[word % words.size()];
        }
        break;
    }
    return count;
}

} // namespace rds_groups
