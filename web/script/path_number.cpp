/*
 * Reads decimal numbers by parsing in 64 bits first and clamping to 32 bits last; numberAfter only
 * finds the start and leaves the rest to leadingNumber.
 */
#include "web/script/path_number.h"

#include <charconv>
#include <limits>

int32_t leadingNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    bool negative = false;
    // std::from_chars accepts no plus sign, so the sign is taken off before the call.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end == text.data()) return 0;
    // On overflow from_chars leaves value at 0, so the limit is set by hand:
    // "-99999999999999999999" becomes the largest long long, negates without overflow and clamps
    // to -2147483648.
    if (error == std::errc::result_out_of_range) value = std::numeric_limits<long long>::max();
    if (negative) value = -value;
    constexpr long long lowest = std::numeric_limits<int32_t>::min();
    constexpr long long highest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value < lowest ? lowest : value > highest ? highest : value);
}

int32_t numberAfter(std::string_view text, char mark)
{
    const auto at = text.find(mark);
    // A mark at the very end leaves an empty rest, which gives 0.
    return at == std::string_view::npos ? 0 : leadingNumber(text.substr(at + 1));
}
