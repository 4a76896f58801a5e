/*
 * Appends text as the inside of a JSON string; the surrounding quotes are left to the caller.
 * Well-formed UTF-8 sequences are copied whole, and sequenceLength finds where they end. Bytes
 * that form none are escaped one by one, so the output is valid UTF-8 for any input.
 */
#include "web/channels/json_string.h"

#include <cstdint>

namespace {

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of text (2 to 4),
// or 0: overlong forms, surrogates and codes above U+10FFFF are not.
std::size_t sequenceLength(std::string_view text)
{
    // Reads 0 past the end. As 0 is no continuation byte, a sequence cut off by the end of the
    // text is refused.
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{0}; };
    const uint8_t lead = at(0);
    std::size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range is narrowed for four leads: E0 80 would be an overlong form, ED
        // A0 starts the surrogates, F0 80 is overlong again and F4 90 lies above U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(at(i))) return 0;
    return length;
}

void appendCodeEscape(std::string& out, uint8_t code)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
}

} // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = sequenceLength(text.substr(i));
            if (length == 0) {
                appendCodeEscape(out, byte);
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        ++i;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) appendCodeEscape(out, byte);
            else out += static_cast<char>(byte);
        }
    }
}
