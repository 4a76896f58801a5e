// Serves the browser interface without the encoder: the parameter tree with
// its defaults, the widget script and frame pages, the embedded web
// application and frame-interface files, and update replies whose graph
// records move. For browser tests and manual checks; runs until SIGTERM or
// another termination signal.
//   web_app_host <port>
#include "config/app_context.h"
#include "moving_graphs.h"
#include "params/param_tree.h"
#include "platform/termination_signals.h"
#include "web/embedded/embedded_tables.h"
#include "web/pages/widget_routes.h"
#include "web/server/http_server.h"
#include "web/server/web_channel_handlers.h"
#include "web/server/web_server_host.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

class TreeHost : public WebServerHost {
public:
    explicit TreeHost(ParamTree* tree) : tree_(tree) {}
    ParamTree* attachedParamTree() override { return tree_; }
    bool settingsLoaded() override { return false; }
    void saveSettings() override {}
    std::string logFolder() override { return "."; }
    std::string whitelistText() override { return "127.0.0.1"; }
    void applyStoredChanges(int) override {}
    void logWarning(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }

private:
    ParamTree* tree_;
};

class HostHandlers : public WebChannelHandlers {
public:
    explicit HostHandlers(ParamTree* tree) : routes_(tree) {}

    void writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot) override
    {
        routes_.writeObjectsJs(request, sessionId, clientSlot);
    }
    void serveUpdate(RouteRequest& request, int) override
    {
        if (!request.frameMode)
            request.reply.sendText("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
        const char* groups = std::strchr(request.path + 1, '/');
        const auto words = movingGraphRecords(groups != nullptr ? groups + 1 : "", ++frame_);
        uint8_t* payload = request.reply.outputBuffer() + 36;
        for (std::size_t i = 0; i < words.size(); ++i) {
            payload[2 * i] = static_cast<uint8_t>(words[i] & 0xff);
            payload[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        request.reply.sendWebSocketFrame(request.upgraded, payload, 2 * words.size(), true, 0);
    }
    void serveJson(RouteRequest& request, int) override
    {
        request.reply.resetOutput();
        request.reply.appendText(request.upgraded, "{ }\n");
        request.reply.flushOutput(request.upgraded, true);
    }
    void sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup) override
    {
        routes_.sendIndexPage(request, sessionId, legacyGroup);
    }
    void sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup) override
    {
        routes_.sendSettingsOverview(request, width, sessionId, legacyGroup);
    }
    const EmbeddedFileTable& webAppFiles() const override { return webAppFileTable(); }
    const EmbeddedFileTable& legacyFiles() const override { return legacyGuiFileTable(); }

private:
    WidgetRoutes routes_;
    uint32_t frame_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <port>\n", argv[0]);
        return 2;
    }
    platform::TerminationSignals::blockInCallingThread();
    AppContext owner;
    ParamTree tree(&owner, {});
    TreeHost host(&tree);
    HostHandlers handlers(&tree);
    HttpServer server(host, std::atoi(argv[1]), &handlers);
    std::fprintf(stderr, "web_app_host listening on %s\n", argv[1]);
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
    server.stop();
    return 0;
}
