/*
 * XORs byte blocks through one of two wrappers per operation. The loops are force-inlined, so each
 * wrapper holds its own copy, compiled for its own instruction set. Each public call asks the
 * cached processor probe which wrapper to run.
 */
#include "transport/fec/xor_blocks.h"

#include "platform/cpu_features.h"

// Plain loops that the compiler vectorises, compiled once for the baseline and
// once for AVX2.
namespace {

[[gnu::always_inline]] inline void xorIntoLoop(uint8_t* destination, const uint8_t* source, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) destination[i] ^= source[i];
}

[[gnu::always_inline]] inline void xorBlocksLoop(uint8_t* destination, const uint8_t* a, const uint8_t* b,
                                                 std::size_t n)
{
    // Each byte is read before its own result is written, so destination may be a or b itself; a
    // shifted overlap would read changed bytes.
    for (std::size_t i = 0; i < n; ++i) destination[i] = a[i] ^ b[i];
}

bool useAvx2()
{
    // The first call probes the processor, even if threads race to it, and later calls reuse the
    // answer.
    static const bool avx2 = platform::cpuUseAvx2();
    return avx2;
}

} // namespace

namespace xor_variants {

[[gnu::target("avx2")]] void xorIntoAvx2(uint8_t* d, const uint8_t* s, std::size_t n) { xorIntoLoop(d, s, n); }
void xorIntoGeneric(uint8_t* d, const uint8_t* s, std::size_t n) { xorIntoLoop(d, s, n); }

[[gnu::target("avx2")]] void xorBlocksAvx2(uint8_t* d, const uint8_t* a, const uint8_t* b, std::size_t n)
{
    xorBlocksLoop(d, a, b, n);
}
void xorBlocksGeneric(uint8_t* d, const uint8_t* a, const uint8_t* b, std::size_t n) { xorBlocksLoop(d, a, b, n); }

} // namespace xor_variants

void xorInto(uint8_t* destination, const uint8_t* source, std::size_t byteCount)
{
    (useAvx2() ? xor_variants::xorIntoAvx2 : xor_variants::xorIntoGeneric)(destination, source, byteCount);
}

void xorBlocks(uint8_t* destination, const uint8_t* a, const uint8_t* b, std::size_t byteCount)
{
    (useAvx2() ? xor_variants::xorBlocksAvx2 : xor_variants::xorBlocksGeneric)(destination, a, b, byteCount);
}
