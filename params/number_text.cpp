/*
 * Converts between text and numbers and tidies printed numbers in place. The functions share no
 * state and expect terminated text. On overflow readInt32 saturates, while readFirstDigitRun
 * wraps.
 */
#include "params/number_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

double readDouble(const char* text) { return std::strtod(text, nullptr); }

int32_t readInt32(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t magnitude = 0;
    // The magnitude of the int32 minimum, so "-2147483648" reads exactly; without the sign it is
    // lowered to 2147483647 below.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; std::isdigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Clamping at each digit keeps the int64 from overflowing, however long the run.
        if (magnitude > kLimit) magnitude = kLimit;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

bool readFirstDigitRun(const char* text, int32_t& value)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && !std::isdigit(*p)) ++p;
    if (!*p) return false;
    uint32_t accumulated = 0;
    // Unsigned arithmetic makes the wrap well defined: "4294967295" becomes -1.
    for (; std::isdigit(*p); ++p) accumulated = accumulated * 10u + static_cast<uint32_t>(*p - '0');
    value = static_cast<int32_t>(accumulated);
    return true;
}

void formatStoredFloat(float value, std::span<char> out)
{
    std::snprintf(out.data(), out.size(), "%.09f", static_cast<double>(value));
    std::size_t length = std::strlen(out.data());
    // Without a point, trailing zeros may be whole-number digits and must stay.
    if (!std::memchr(out.data(), '.', length)) return;
    while (length > 0 && out[length - 1] == '0') out[--length] = '\0';
    // "3.000000000" is "3." by now and ends as "3"; "2.500000000" ended as "2.5" already.
    if (length > 0 && out[length - 1] == '.') out[--length] = '\0';
}

void removeZeroSigns(char* text)
{
    for (char* p = text; *p; ++p) {
        if (*p != '+' && *p != '-') continue;
        const char* q = p + 1;
        while (*q == '0' || *q == '.') ++q;
        // "-0.00" becomes " 0.00", keeping its width; "-0.50" stops at the 5 and keeps its sign.
        if (*q == ' ' || *q == '\0') *p = ' ';
    }
}

bool extractConversion(const char* format, const char* ends, char (&out)[32])
{
    out[0] = '\0';
    const char* start = std::strchr(format, '%');
    if (!start) return false;
    std::size_t length = 1;
    while (start[length] && !std::strchr(ends, start[length])) ++length;
    const bool ended = start[length] != '\0';
    if (ended) ++length;
    // Leaves room for the terminator. A conversion cut here has lost its ending character, so the
    // final check returns false.
    if (length > 31) length = 31;
    std::memcpy(out, start, length);
    out[length] = '\0';
    return ended && length <= 31 && std::strchr(ends, out[length - 1]);
}
