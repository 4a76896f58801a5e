#include "logging/control_text.h"

#include <algorithm>

namespace control_text {

namespace {
constexpr std::size_t kEscapeLength = 4; // "\x0d"
constexpr char kHexDigits[] = "0123456789abcdef";
} // namespace

bool holdsControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

std::size_t escapeControls(std::string_view text, std::span<char> out)
{
    std::size_t n = 0;
    for (const char c : text) {
        if (!isControl(c)) {
            if (n + 1 > out.size()) break;
            out[n++] = c;
            continue;
        }
        if (n + kEscapeLength > out.size()) break;
        const auto byte = static_cast<unsigned char>(c);
        out[n++] = '\\';
        out[n++] = 'x';
        out[n++] = kHexDigits[byte >> 4];
        out[n++] = kHexDigits[byte & 0xF];
    }
    return n;
}

} // namespace control_text
