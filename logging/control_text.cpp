#include "logging/control_text.h"

#include <algorithm>
#include <cstdint>

namespace control_text {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

// The code point of the UTF-8 sequence at the start of text and its length in
// bytes; a length of 0 when the bytes there are no valid sequence (a stray
// continuation byte, a cut, overlong or surrogate sequence, a byte never used).
struct Decoded {
    char32_t point = 0;
    std::size_t length = 0;
};

Decoded decodeUtf8(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t point = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07u, lowest = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0u) != 0x80u) return {};
        point = (point << 6) | (next & 0x3Fu);
    }
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
    return {point, length};
}

// The C1 controls, and the marks and embeddings that reorder what a terminal
// or an editor shows of the rest of a line.
constexpr bool isHiddenControl(char32_t point)
{
    return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// Appends "\x" or "\u" and the hexadecimal digits of value, or nothing when
// it would not fit whole.
bool appendEscape(char kind, uint32_t value, int digits, std::span<char> out, std::size_t& n)
{
    if (n + 2 + static_cast<std::size_t>(digits) > out.size()) return false;
    out[n++] = '\\';
    out[n++] = kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out[n++] = kHexDigits[(value >> shift) & 0xFu];
    return true;
}
} // namespace

bool holdsControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

std::size_t escapeControls(std::string_view text, std::span<char> out)
{
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const Decoded decoded = byte < 0x80 ? Decoded{byte, 1} : decodeUtf8(text.substr(i));
        if (decoded.length == 0 || isControl(text[i])) {
            if (!appendEscape('x', byte, 2, out, n)) break;
            ++i;
        } else if (isHiddenControl(decoded.point)) {
            if (!appendEscape('u', decoded.point, 4, out, n)) break;
            i += decoded.length;
        } else {
            if (n + decoded.length > out.size()) break;
            std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(i), decoded.length, out.begin() + static_cast<std::ptrdiff_t>(n));
            n += decoded.length;
            i += decoded.length;
        }
    }
    return n;
}

} // namespace control_text
