#pragma once

#include <cstdint>

// What a thread asks of the PortAudio service thread.
enum class PortaudioRequest : int32_t {
    None = 0,
    GetDeviceInfo = 1,
    GetDeviceCount = 2,
    GetHostApiInfo = 3,
    OpenStream = 4,
    SetStreamFinishedCallback = 5,
    StartStream = 6,
    CloseStream = 7,
    StopStream = 8,
    GetDefaultInputDevice = 9,
    GetDefaultOutputDevice = 10,
    IsFormatSupported = 11,
    Reinitialize = 12,
    // Not a PortAudio call: the sound server under it is asked.
    ServerHasInputDevice = 13,
    ServerFeedsLibrary = 14,
    ServerOtherSources = 15,
};
