#pragma once

#include <cstddef>
#include <cstdint>

// destination ^= source over byteCount bytes.
void xorInto(uint8_t* destination, const uint8_t* source, std::size_t byteCount);

// destination = a ^ b over byteCount bytes.
void xorBlocks(uint8_t* destination, const uint8_t* a, const uint8_t* b, std::size_t byteCount);
