#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Cuts a fuzzer's input into datagrams: each is a 16-bit big-endian length
// (taken modulo 4200, a little beyond the largest packet) and that many bytes;
// the last one takes what is left.
inline std::vector<std::vector<uint8_t>> fuzzDatagrams(const uint8_t* data, std::size_t size)
{
    std::vector<std::vector<uint8_t>> datagrams;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t length = ((data[at] << 8) | data[at + 1]) % 4200;
        at += 2;
        if (length > size - at) length = size - at;
        datagrams.emplace_back(data + at, data + at + length);
        at += length;
    }
    return datagrams;
}
