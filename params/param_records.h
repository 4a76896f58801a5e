#pragma once

#include "params/param_types.h"

#include <cstdint>
#include <initializer_list>

// A section or key name: the first variant is the name unless the second is not empty.
struct NameRecord {
    int32_t count = 0;
    char variants[2][kNameSize] = {};

    // Clears the record; with a text, the first variant := the text cut at 100 characters.
    void set(const char* text);
    const char* name() const { return variants[1][0] != '\0' ? variants[1] : variants[0]; }
};

// Display formats "label|printf format", long form first.
struct FormatList {
    int32_t count = 0;
    char texts[3][kFormatTextSize] = {};

    // Copies each text given (null ends the list), cut at 100 characters.
    void set(std::initializer_list<const char*> formats);
};

// The short key of an entry: at most 8 characters, the rest of the 18 bytes zero.
struct ParamShortKey {
    char text[18] = {};

    void set(const char* key);
};

// Copies at most limit characters of text into out (which holds limit + 1) and terminates it.
void copyCut(char* out, const char* text, int limit);
