#pragma once

#include <cstdint>
#include <span>

// The text conversions that the numeric kinds share.

// A decimal floating-point number as the C library's text-to-double conversion
// reads it (leading blanks, sign, fraction, exponent); 0 when there is none.
double readDouble(const char* text);

// A decimal 32-bit integer as atoi reads it (leading white space, one sign,
// digits up to the first other character), saturating at the 32-bit limits.
int32_t readInt32(const char* text);

// The first run of decimal digits after any other characters, accumulated
// modulo 2^32 and taken as signed; false when the text holds no digit.
bool readFirstDigitRun(const char* text, int32_t& value);

// value printed with "%.09f", then trailing zeros and a trailing point removed.
void formatStoredFloat(float value, std::span<char> out);

// Every "+" or "-" followed by nothing but "0" and "." up to the next blank or
// the end becomes a blank, so that a zero never shows a sign.
void removeZeroSigns(char* text);

// The conversion of a display format: from its first "%" through the first
// following character of `ends` (or the format's end), at most 31 characters.
// False when the format has no "%" or the conversion does not end in one of `ends`.
bool extractConversion(const char* format, const char* ends, char (&out)[32]);
