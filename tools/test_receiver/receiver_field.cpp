/*
 * Multiplies bytes as polynomials over GF(2), and builds inversion and division on that
 * multiplication.
 */
#include "tools/test_receiver/receiver_field.h"

namespace test_receiver::field {

uint8_t mul(uint8_t a, uint8_t b)
{
    unsigned product = 0;
    unsigned x = a;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & (1u << bit)) product ^= x;
        x <<= 1;
        // Subtracting 0x187 clears bit 8 and keeps x in one byte: 0x80 doubled is 0x100, which
        // becomes 0x87.
        if (x & 0x100) x ^= 0x187;
    }
    return static_cast<uint8_t>(product);
}

// a^254 = a^-1 in a field of 256 elements.
uint8_t inverse(uint8_t a)
{
    uint8_t result = 1;
    for (int i = 0; i < 254; ++i) result = mul(result, a);
    return result;
}

uint8_t div(uint8_t a, uint8_t b) { return mul(a, inverse(b)); }

} // namespace test_receiver::field
