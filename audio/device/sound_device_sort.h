#pragma once

#include <cstdint>

struct OptionEntry;

// Orders the sound-card options that the settings offer by their labels, byte
// by byte over at most 127 bytes, after marking some texts: a label that
// names Microsoft comes first, the host API tags WASAPI, Kernel Streaming,
// MME and DirectSound sort in that order before any other tag of the same
// device, an empty tag ("()") after every other, and a VLC stream goes last.
// Entries with equal keys keep their order.
void sortDeviceList(OptionEntry* entries, int32_t count);
