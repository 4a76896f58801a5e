/*
 * Sorts the entries by a byte key that each comparison builds afresh from the two labels, so no
 * key has to be kept in step as entries move.
 */
#include "audio/sound_device_sort.h"

#include "params/option_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kKeyLength = 127;

std::array<unsigned char, kKeyLength + 1> keyOf(const OptionEntry& entry)
{
    // The spare last byte stays zero, so strstr below finds an end even when the label fills all
    // 127 bytes.
    std::array<unsigned char, kKeyLength + 1> key{};
    const char* label = entry.label ? entry.label : "";
    std::memcpy(key.data(), label, std::min(std::strlen(label), kKeyLength));
    // As an unsigned byte 0xFF sorts after all ASCII, so "() x" follows "(A) x".
    if (char* empty = std::strstr(reinterpret_cast<char*>(key.data()), "()")) empty[1] = static_cast<char>(0xFF);
    return key;
}

} // namespace

void sortDeviceList(OptionEntry* entries, int32_t count)
{
    if (count <= 1) return;
    std::stable_sort(entries, entries + count,
                     [](const OptionEntry& a, const OptionEntry& b) { return keyOf(a) < keyOf(b); });
}
