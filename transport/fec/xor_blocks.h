#pragma once

#include <cstddef>
#include <cstdint>

// destination ^= source over byteCount bytes.
void xorInto(uint8_t* destination, const uint8_t* source, std::size_t byteCount);

// destination = a ^ b over byteCount bytes.
void xorBlocks(uint8_t* destination, const uint8_t* a, const uint8_t* b, std::size_t byteCount);

// The two compiled forms behind the calls above; the processor's features pick
// one once. Both must give the same bytes.
namespace xor_variants {

void xorIntoAvx2(uint8_t* destination, const uint8_t* source, std::size_t byteCount);
void xorIntoGeneric(uint8_t* destination, const uint8_t* source, std::size_t byteCount);
void xorBlocksAvx2(uint8_t* destination, const uint8_t* a, const uint8_t* b, std::size_t byteCount);
void xorBlocksGeneric(uint8_t* destination, const uint8_t* a, const uint8_t* b, std::size_t byteCount);

} // namespace xor_variants
