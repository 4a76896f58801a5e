#pragma once

#include <cstdint>

// GF(2^8) with the polynomial 0x187, computed directly (shift and add), not
// from tables, so that the receiver shares no arithmetic with the sender.
namespace test_receiver::field {

uint8_t mul(uint8_t a, uint8_t b);
uint8_t inverse(uint8_t a); // inverse(0) = 0
uint8_t div(uint8_t a, uint8_t b);

} // namespace test_receiver::field
