#pragma once

#include "platform/non_copyable.h"

#include <portaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Watches the sound server under the library while it exists.
class SoundServerWatch : NonCopyable {
public:
    virtual ~SoundServerWatch() = default;

    // Whether the watch is connected to its server, which was alive then.
    // Without a server to connect to: false.
    virtual bool watching() const { return true; }

    // Whether the watch's client reached a server that then refused to take
    // it in (its activation failed): that server may have ended while the
    // client connected, before the watch listened for its end, which is
    // then never told. Such a watch is not watching, and its owner keeps it
    // for good: its client may still call it, and is never closed.
    virtual bool stranded() const { return false; }

    // Whether a server that runs refused the watch's client: it refused it
    // twice, each time answering the open (every client place taken, or too
    // busy), where a server that ended no longer answers one.
    virtual bool refusedWhileRunning() const { return false; }

    // Whether the library's own client is on the server the watch reaches:
    // false when that server is not the one the library reached. True when
    // the watch cannot tell.
    virtual bool watchesLibrary() const { return true; }

    // Runs change, a call that alters the server's connections, and returns
    // once every client of the server has been told of the result (true), or
    // after a limit (false). Without such word from the server: just runs it.
    virtual bool settle(const std::function<void()>& change)
    {
        change();
        return true;
    }

    // Runs leave, the library's termination, and returns once the watch has
    // taken in the departure of the library's client (true), or after a
    // limit (false). Without such word from the server: just runs it.
    virtual bool settleLeave(const std::function<void()>& leave)
    {
        leave();
        return true;
    }

    // A mark of the server's processing that moves with every cycle it runs,
    // read without asking the server: a server that is stopped or hangs
    // keeps it still. Empty when it cannot tell.
    virtual std::optional<uint64_t> cycleMark() const { return std::nullopt; }

    // Whether the server has the input device that the settings name
    // "<device> (<host API>)" now, asked without the library, whose device
    // table only a re-initialisation renews. Empty when the server cannot
    // tell (a device of another host API).
    virtual std::optional<bool> hasInputDevice(const std::string& /*label*/) { return std::nullopt; }

    // Whether the ports of that input device are connected to the library's
    // own client on the server: false once they left the server or their
    // connection to the library's stream was broken. Empty when it cannot tell.
    virtual std::optional<bool> feedsLibrary(const std::string& /*label*/) { return std::nullopt; }

    // The ports other than that input device's that are connected to the
    // library's own client on the server, by their full names: each adds its
    // signal to the device's. Empty too when it cannot tell.
    virtual std::vector<std::string> otherSources(const std::string& /*label*/) { return {}; }
};

// The PortAudio calls that the service thread makes, one virtual operation
// each, so that the request machinery and everything built on it can run
// against a scripted PortAudio in tests. PortaudioLibrary is the real one.
class PortaudioBackend {
public:
    virtual ~PortaudioBackend() = default;

    virtual PaError initialize() = 0;
    virtual PaError terminate() = 0;
    virtual PaDeviceIndex deviceCount() = 0;
    virtual const PaDeviceInfo* deviceInfo(PaDeviceIndex device) = 0;
    virtual const PaHostApiInfo* hostApiInfo(PaHostApiIndex hostApi) = 0;
    virtual PaDeviceIndex defaultInputDevice() = 0;
    virtual PaDeviceIndex defaultOutputDevice() = 0;
    virtual PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                      double sampleRate) = 0;
    virtual PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                               double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                               PaStreamCallback* callback, void* userData) = 0;
    virtual PaError setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) = 0;
    virtual PaError startStream(PaStream* stream) = 0;
    virtual PaError stopStream(PaStream* stream) = 0;
    virtual PaError closeStream(PaStream* stream) = 0;
    // Callable on any thread: a constant text.
    virtual const char* errorText(PaError error) = 0;
    // After an initialisation (PortAudio's client joins the server first,
    // alone among the process's clients): calls onLost (once, on any thread) if the
    // sound server the library connects to ends while the watch exists,
    // after which the library cannot be stopped or terminated safely, and
    // onGraphChanged (on the server's thread, which it must not hold up)
    // whenever a port comes or goes or a connection is made or broken. Null
    // when the library has no such server to watch.
    virtual std::unique_ptr<SoundServerWatch> watchSoundServer(std::function<void()> onLost,
                                                               std::function<void()> onGraphChanged) = 0;
    // After an initialisation: whether the library connected to a sound server.
    virtual bool reachesSoundServer() = 0;
};
