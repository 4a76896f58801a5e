/*
 * Fills fixed-size text records; each set first resets its record to the empty state, then copies
 * through copyCut, so no old characters remain.
 */
#include "params/param_records.h"

#include <cstring>

void copyCut(char* out, const char* text, int limit)
{
    // strnlen stops at limit, so a longer text loses its tail and the terminator lands at
    // out[limit] at the latest.
    const std::size_t length = text ? strnlen(text, static_cast<std::size_t>(limit)) : 0;
    std::memcpy(out, text ? text : "", length);
    out[length] = '\0';
}

void NameRecord::set(const char* text)
{
    *this = NameRecord{};
    if (!text) return;
    copyCut(variants[0], text, kNameSize - 1);
    count = 1;
}

void FormatList::set(std::initializer_list<const char*> formats)
{
    *this = FormatList{};
    for (const char* format : formats) {
        if (!format || count == 3) break;
        copyCut(texts[count], format, kFormatTextSize - 1);
        ++count;
    }
}

void ParamShortKey::set(const char* key)
{
    *this = ParamShortKey{};
    if (key) copyCut(text, key, 8);
}
