#pragma once

#include "platform/non_copyable.h"
#include "web/actions/web_action_host.h"
#include "web/channels/uptime_readout.h"
#include "web/channels/web_channels.h"
#include "web/handlers/tree_channel_handlers.h"

#include <mutex>
#include <string>

class ModelCommon;
class ParamTree;

// The web server's channel routes for the running encoder: the graphs read
// the engine host's two sample histories, the button actions work on the
// model, and every reply first refreshes the widget states, the uptime and
// the GPS read-outs. Applies share the shell's apply mutex with its other applies.
class EncoderWebChannels final : public WebActionHost, NonCopyable {
public:
    EncoderWebChannels(ModelCommon& model, ParamTree& tree, std::mutex& applyMutex);

    WebChannelHandlers& handlers() { return handlers_; }

    TarvocomInstanceConfig* instanceConfig() override;
    std::string deriveStreamKey(const std::string& password) override;
    bool checkStreamKey(const char* key) override;
    void applyRuntimeSettings() override;
    std::span<AppliedDestination> appliedDestinations() override;

private:
    void refreshStatus();

    ModelCommon& model_;
    ParamTree& tree_;
    std::mutex& applyMutex_;
    UptimeReadout uptime_;  // guarded by applyMutex_
    WebChannels channels_;
    TreeChannelHandlers handlers_;
};
