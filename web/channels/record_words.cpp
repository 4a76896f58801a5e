/*
 * Packs text into 16-bit words, padding an odd end with 0: "abc" gives 0x6162 and 0x6300.
 */
#include "web/channels/record_words.h"

void RecordWords::putText(const char* text, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length; i += 2) {
        const unsigned low = i + 1 < length ? bytes[i + 1] : 0u;
        put((bytes[i] << 8) | low);
    }
}
