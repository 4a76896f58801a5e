// Serves the browser interface without the sound card and the sender: the
// parameter tree with its defaults, the widget script and frame pages, the
// update and JSON channels with their button actions, graph histories fed
// with a test signal, and the embedded web application and frame-interface
// files. For browser tests and manual checks; runs until SIGTERM or another
// termination signal. Port 0 lets the system pick a free port; the line
// "web_app_host listening on <port>" on standard error tells the port.
// "hold" and "free" on standard input keep the server busy (LockHolder).
//   web_app_host <port> [front-end-widgets]
// With the second argument the tree also holds one widget of each kind that
// only a front end registers (ids 12901 to 12909).
#include "config/app_context.h"
#include "config/instance_config.h"
#include "logging/gui_message_queue.h"
#include "params/old_samples.h"
#include "params/param_tree.h"
#include "params/settings_host.h"
#include "added_widgets.h"
#include "lock_holder.h"
#include "test_signal_feeder.h"
#include "transport/stream_key.h"
#include "web/actions/web_action_host.h"
#include "web/channels/web_channels.h"
#include "platform/termination_signals.h"
#include "web/handlers/tree_channel_handlers.h"
#include "web/server/http_server.h"
#include "web/server/web_server_host.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kErrorListId = 11086;

// The server's application side: after a stored change the tree's layout
// states follow the settings (a destination added is listed), and before
// every reply the widgets' enabled states, as the encoder's model does;
// nothing is saved and nothing runs.
class TreeHost : public WebServerHost, public SettingsHost {
public:
    explicit TreeHost(ParamTree* tree) : tree_(tree) {}
    ParamTree* attachedParamTree() override { return tree_; }
    bool settingsLoaded() override { return false; }
    bool saveSettings() override { return true; }
    std::string logFolder() override { return "."; }
    // The loopback network: a test plays other computers at its other addresses.
    std::string whitelistText() override { return "127.0.0.0/8"; }
    void applyStoredChanges(int) override { tree_->syncSettings(*this); }
    void logWarning(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }

    EncoderSettings& encoderSettings() override { return engine_; }
    WebInterfaceSettings& webInterfaceSettings() override { return web_; }
    void setStreamKey(const char*) override {}
    void applyRuntimeSettings() override {}

private:
    ParamTree* tree_;
    EncoderSettings engine_{};
    WebInterfaceSettings web_{};
};

// The button actions' view of an encoder that sends nothing: every typed key
// is taken, and the applied destinations are only remembered.
class QuietEncoder : public WebActionHost {
public:
    TarvocomInstanceConfig* instanceConfig() override { return &config_; }
    std::string deriveStreamKey(const std::string& password) override
    {
        return deriveAuthenticationKey(password, &config_);
    }
    bool checkStreamKey(const char*) override { return true; }
    void applyRuntimeSettings() override {}
    std::span<AppliedDestination> appliedDestinations() override { return destinations_; }

private:
    TarvocomInstanceConfig config_;
    std::array<AppliedDestination, 100> destinations_{};
};

} // namespace

int main(int argc, char** argv)
{
    const bool frontEndWidgets = argc == 3 && std::string(argv[2]) == "front-end-widgets";
    if (argc != 2 && !frontEndWidgets) {
        std::fprintf(stderr, "usage: %s <port> [front-end-widgets]\n", argv[0]);
        return 2;
    }
    platform::TerminationSignals::blockInCallingThread();
    AppContext owner;
    OldSamples waveHistory(true);
    OldSamples mpxHistory(false);
    ParamTreeSources sources;
    sources.waveHistory = &waveHistory;
    sources.mpxHistory = &mpxHistory;
    ParamTree tree(&owner, sources);
    ReceiverStatusBlock receiver;
    if (frontEndWidgets) addFrontEndWidgets(tree, receiver);
    QuietEncoder encoder;
    // What the actions post reaches the pages' error list, as in the encoder.
    if (auto* errorList = dynamic_cast<GuiMessageTarget*>(tree.findById(kErrorListId)))
        encoder.instanceConfig()->guiMessages.switchToForwarding(errorList);
    TreeHost host(&tree);
    tree.refreshAllWidgetStates(host);
    // Which widgets are enabled follows the values before every reply, as in
    // the encoder (the server's request mutex is held).
    WebChannels channels({&waveHistory, &mpxHistory, &encoder, [&] { tree.refreshWidgetStates(host); }});
    TestSignalFeeder feeder(waveHistory, mpxHistory);
    TreeChannelHandlers handlers(&tree, channels);
    const int port = std::atoi(argv[1]);
    HttpServer server(host, port == 0 ? HttpServer::kAnyFreePort : port, &handlers);
    const int listening = server.waitForListeningPort(std::chrono::seconds(60));
    if (listening == 0) {
        std::fprintf(stderr, "web_app_host cannot listen on port %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "web_app_host listening on %d\n", listening);
    LockHolder busy(server.requestMutex());
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    platform::TerminationSignals signals([&](int) {
        const std::lock_guard lock(mutex);
        stopping = true;
        stopped.notify_all();
    });
    std::unique_lock lock(mutex);
    stopped.wait(lock, [&] { return stopping; });
    // The server stops while still held, so that no request waiting its turn
    // is served by the release: a stop while busy ends busy, as a restart of
    // a busy encoder does.
    server.stop();
    busy.stop();
    return 0;
}
