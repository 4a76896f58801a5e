/*
 * Escapes byte by byte, looking each one up in replacement and stopping at the first that no
 * longer fits.
 */
#include "web/pages/frame_text.h"

#include <cstring>

namespace {

// The replacement of c, or null when c is copied as it is.
const char* replacement(char c)
{
    switch (c) {
    case '"': return "&#34;";
    case '\'': return "&#39;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return nullptr;
    }
}

} // namespace

std::size_t escapeFrameText(std::string_view source, char* out, std::size_t limit)
{
    std::size_t n = 0;
    for (char c : source) {
        const char* r = replacement(c);
        const std::size_t length = r ? std::strlen(r) : 1;
        // With a limit of 5, the letter a followed by an ampersand gives only a, since the 5-byte
        // reference would make 6.
        if (n + length > limit) break;
        if (r)
            std::memcpy(out + n, r, length);
        else
            out[n] = c;
        n += length;
    }
    // n can equal limit, so out needs limit + 1 bytes.
    out[n] = '\0';
    return n;
}
