#pragma once

#include "web/actions/typed_key_repeats.h"
#include "web/graphs/graph_workspace.h"

#include <functional>

class OldSamples;
class WebActionHost;
struct RouteRequest;

// What the channels read besides the parameter tree: the two sample
// histories of the graphs (the first one wakes the long poll), the encoder the
// button actions work on, and the refresh of the status read-outs that runs
// before every reply.
struct ChannelSources {
    OldSamples* waveHistory = nullptr;
    OldSamples* mpxHistory = nullptr;
    WebActionHost* actionHost = nullptr;
    std::function<void()> refreshStatus;
};

// The update channel ("/update<session>/<groups>") and the JSON channel
// ("/json<session>/<json>") behind the server's route table. Both run on a
// worker with the server mutex held; the long poll gives the mutex up while
// it waits, and an update reply lets requests from other addresses have it
// between two of its groups.
class WebChannels {
public:
    static constexpr int32_t kFlushWords = 131072;

    explicit WebChannels(ChannelSources sources);

    // A new session took the slots from firstSlot on.
    void sessionStarted(int firstSlot) { keyRepeats_.forgetSession(firstSlot); }
    void serveUpdate(RouteRequest& request, int clientSlot);
    void serveJson(RouteRequest& request, int clientSlot);

    GraphWorkspace& graphs() { return graphs_; }

private:
    void prepareReply(RouteRequest& request, int clientSlot);
    void waitForSamples(RouteRequest& request, int clientSlot);

    ChannelSources sources_;
    GraphWorkspace graphs_;
    TypedKeyRepeats keyRepeats_;
};
