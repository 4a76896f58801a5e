/*
 * Reads a leading decimal number, clamped to int: 3000000000 becomes 2147483647.
 */
#include "web/server/path_number.h"

#include <climits>
#include <cstdlib>

long readPathNumber(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return value;
}
