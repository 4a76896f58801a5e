/*
 * Decodes percent-encoded text within its own buffer. Each step reads one to three characters and
 * writes one, so the write pointer never overtakes the read pointer.
 */
#include "web/channels/percent_decode.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

} // namespace

void percentDecodeInPlace(char* text)
{
    char* out = text;
    const char* in = text;
    while (*in != '\0') {
        if (*in == '%' && in[1] != '\0') {
            const int high = hexValue(in[1]);
            const int low = in[2] != '\0' ? hexValue(in[2]) : 0;
            *out++ = static_cast<char>(16 * high + low);
            // With one digit the text ends here: "%4" gives "@", and moving on by three would pass
            // the terminator.
            if (in[2] == '\0') break;
            in += 3;
        } else {
            *out++ = *in == '+' ? ' ' : *in;
            ++in;
        }
        if (out[-1] == '\0') return;
    }
    *out = '\0';
}
