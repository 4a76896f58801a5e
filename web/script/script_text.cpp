#include "web/script/script_text.h"

namespace {

// The second character of the script escape pair for c, or 0 when c is copied as it is.
char scriptEscape(char c)
{
    switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '\\': return '\\';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return 0;
    }
}

// Help texts keep their apostrophes: only these four are escaped.
char helpEscape(char c)
{
    return c == '\'' ? 0 : scriptEscape(c);
}

} // namespace

std::size_t escapeScriptString(std::string_view source, char* out, std::size_t limit)
{
    std::size_t n = 0;
    for (char c : source) {
        const char second = scriptEscape(c);
        if (n + (second ? 2 : 1) > limit) break;
        if (second) {
            out[n++] = '\\';
            c = second;
        }
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}

std::size_t escapeHelpText(std::string_view source, char* out, std::size_t stopAt)
{
    std::size_t n = 0;
    for (char c : source) {
        if (n >= stopAt) break;
        const char second = helpEscape(c);
        if (second) {
            out[n++] = '\\';
            c = second;
        }
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}
