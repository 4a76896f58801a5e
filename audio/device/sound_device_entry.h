#pragma once

#include <cstdint>
#include <string>

// The direction a device is probed or listed for.
enum class SoundcardMode : int32_t { Output = 0, Input = 1, Duplex = 2 };

// One usable sound device: its PortAudio index, the text shown to the user
// and the text stored in the settings file ("device (host API)" for both).
struct SoundDeviceEntry {
    int32_t index = -1;
    std::string label;
    std::string name;
};
