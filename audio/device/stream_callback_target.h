#pragma once

#include "platform/non_copyable.h"

#include <portaudio.h>

#include <atomic>
#include <memory>

// What PortAudio calls for one stream, as the stream's user data: it passes
// each call on to the stream's own callbacks until it is retired.
//
// A stream that PortAudio did not close (its server ended, or the library
// was left after an abort inside one of its calls while the server runs on)
// may still be called by the server's thread after its owner, and
// everything its callbacks feed, went away. Its target is retired then and
// kept for the rest of the process: the calls it still gets reach nothing,
// and the stream callback answers paAbort, which ends them on a library that
// still runs the stream.
class StreamCallbackTarget : NonCopyable {
public:
    StreamCallbackTarget(PaStreamCallback* callback, PaStreamFinishedCallback* finished, void* userData);

    // PortAudio's callbacks, with the target as their user data.
    static int streamCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                              void* target);
    static void streamFinished(void* target);

    // Retires the target once every call under way has left it, and keeps
    // it for the rest of the process. Not on a thread that PortAudio calls.
    static void retire(std::unique_ptr<StreamCallbackTarget> target);

private:
    // Whether a call may go on to the stream; if so, leave() ends it.
    bool enter();
    void leave() { inside_.fetch_sub(1); }

    PaStreamCallback* const callback_;
    PaStreamFinishedCallback* const finished_;
    void* const userData_;
    // Calls under way and the retirement, in the order both sides see them
    // (sequentially consistent): a call either sees the target retired or is
    // waited for.
    std::atomic<int> inside_{0};
    std::atomic<bool> retired_{false};
};
