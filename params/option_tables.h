#pragma once

#include <cstdint>

// One option of an enumerated parameter.
struct OptionEntry {
    int32_t value = 0;               // what the engine receives
    const char* valueText = "";      // what the settings file stores
    const char* label = "";          // what the user sees
    int32_t groupLevel = 0;          // 0 in every list of this system
};

// A list of options; the parameter that uses it never copies or frees it.
struct OptionTable {
    const OptionEntry* entries = nullptr;
    int32_t count = 0;
    // For a run-time list: the label of the entry it holds alone when this
    // machine has nothing to list. That entry stores an empty text, and the
    // label, where a settings file holds it (older saves stored it), names no
    // option.
    const char* placeholder = nullptr;
};

extern const OptionTable bitRateOptionsV1;
extern const OptionTable bitRateOptionsV2;
extern const OptionTable bitRateOptionsPlus;
extern const OptionTable vbrMaximumOptions;
extern const OptionTable vbrNoiseLevelOptions;
extern const OptionTable streamVersionOptions;
extern const OptionTable nmeaDeviceOptions;
