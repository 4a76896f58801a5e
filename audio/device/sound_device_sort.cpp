#include "audio/device/sound_device_sort.h"

#include "params/option_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kKeyLength = 127;
constexpr std::size_t kGroupByte = 31;

// A text whose first occurrence in a label moves the entry: one byte of the
// occurrence is replaced, and for host API tags byte 31 of the key is set to
// group the entries. Applied in this order, each on the key as the rules
// before it left it.
struct KeyRule {
    const char* text;
    std::size_t offset;      // of the byte replaced within the occurrence
    unsigned char byte;
    unsigned char groupByte; // 0: byte 31 stays
};

constexpr KeyRule kKeyRules[] = {
    {"Microsoft", 0, 0x01, 0},        {"()", 1, 0xFF, 0},
    {"(WASAPI", 1, '0', 0x01},        {"(Kernel Streaming", 1, '1', 0x02},
    {"(MME", 1, '2', 0x03},           {"(DirectSound", 1, '3', 0x04},
    {"Stream (via VLC)", 0, 0xFF, 0},
};

std::array<unsigned char, kKeyLength + 1> keyOf(const OptionEntry& entry)
{
    std::array<unsigned char, kKeyLength + 1> key{};
    const char* label = entry.label ? entry.label : "";
    std::memcpy(key.data(), label, std::min(std::strlen(label), kKeyLength));
    char* text = reinterpret_cast<char*>(key.data());
    for (const KeyRule& rule : kKeyRules) {
        char* found = std::strstr(text, rule.text);
        if (!found) continue;
        found[rule.offset] = static_cast<char>(rule.byte);
        if (rule.groupByte != 0) key[kGroupByte] = rule.groupByte;
    }
    return key;
}

} // namespace

void sortDeviceList(OptionEntry* entries, int32_t count)
{
    if (count <= 1) return;
    std::stable_sort(entries, entries + count,
                     [](const OptionEntry& a, const OptionEntry& b) { return keyOf(a) < keyOf(b); });
}
