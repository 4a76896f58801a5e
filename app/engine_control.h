#pragma once

#include <cstdint>
#include <string>

// What applying the settings asks of the running engine besides the values it
// stores in the configuration: the input device, the on/off request and the
// destination changes. The encoder controller provides it.
class EngineControl {
public:
    // Builds the sound-card source on the first call; afterwards points its
    // stream at the device. The device's name as the settings store it is
    // looked up at every open; without a name, -1 and an index PortAudio does
    // not know stand for the default input device.
    virtual void changeSoundcard(int32_t deviceIndex, const std::string& deviceName) = 0;
    // Hands the on/off state to the control thread; never waits.
    virtual void requestEnabled(bool on) = 0;
    // Queues an added destination; returns its id.
    virtual int32_t queueDestinationAdd(const std::string& host, const std::string& port,
                                        const std::string& interfaceName) = 0;
    virtual void queueDestinationErase(int32_t destinationId) = 0;

protected:
    ~EngineControl() = default;
};
