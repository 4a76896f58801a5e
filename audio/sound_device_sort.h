#pragma once

#include <cstdint>

struct OptionEntry;

// Orders the sound-card options that the settings offer by their labels, byte
// by byte over at most 127 bytes; an entry whose host API has no name ("()")
// goes after the others. Entries with equal keys keep their order.
void sortDeviceList(OptionEntry* entries, int32_t count);
