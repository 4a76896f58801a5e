// The channels behind a real server on loopback, reached with curl and a real WebSocket client.
#include "config/app_context.h"
#include "params/old_samples.h"
#include "params/p_int.h"
#include "params/param_tree.h"
#include "web/channels/web_channels.h"
#include "web/server/http_server.h"
#include "web/server/route_request.h"
#include "web/server/web_channel_handlers.h"
#include "web/server/web_server_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class ChannelHost : public WebServerHost {
public:
    explicit ChannelHost(ParamTree& tree) : tree_(tree) {}
    ParamTree* attachedParamTree() override { return &tree_; }
    bool settingsLoaded() override { return true; }
    void saveSettings() override {}
    std::string logFolder() override { return "/nonexistent"; }
    std::string whitelistText() override { return "127.0.0.1/32"; }
    void applyStoredChanges(int) override { ++applies; }
    void logWarning(const std::string&) override {}
    std::atomic<int> applies{0};

private:
    ParamTree& tree_;
};

class ChannelRoutes : public WebChannelHandlers {
public:
    explicit ChannelRoutes(WebChannels& channels) : channels_(channels) {}
    void writeObjectsJs(RouteRequest&, int, int) override {}
    void serveUpdate(RouteRequest& request, int slot) override { channels_.serveUpdate(request, slot); }
    void serveJson(RouteRequest& request, int slot) override { channels_.serveJson(request, slot); }
    void sendIndexPage(RouteRequest&, int, int) override {}
    void sendSettingsOverview(RouteRequest&, int, int, int) override {}
    const EmbeddedFileTable& webAppFiles() const override { return files_; }
    const EmbeddedFileTable& legacyFiles() const override { return files_; }

private:
    WebChannels& channels_;
    EmbeddedFileTable files_{};
};

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

class ChannelLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<HttpServer>(host_, HttpServer::kAnyFreePort, &routes_);
        port_ = server_->waitForListeningPort(std::chrono::seconds(60));
        ASSERT_NE(port_, 0);
    }
    void TearDown() override { server_->stop(); }

    std::string curl(const std::string& path)
    {
        return "curl -s -i --max-time 10 -X POST 'http://127.0.0.1:" + std::to_string(port_) + path + "'";
    }
    static std::string body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

    AppContext owner_;
    ParamTree tree_{&owner_, {}};
    OldSamples waveHistory_{true};
    OldSamples mpxHistory_{false};
    WebChannels channels_{{&waveHistory_, &mpxHistory_, nullptr, {}}};
    ChannelHost host_{tree_};
    ChannelRoutes routes_{channels_};
    int port_ = 0;
    std::unique_ptr<HttpServer> server_;
};

TEST_F(ChannelLoopback, UpdateOverHttp)
{
    const std::string reply = run(curl("/update-1/524,0,0,0,0/10051,0,0,0,0/"));
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n", 0), 0u) << reply;
    const std::string words = body(reply);
    ASSERT_EQ(words.size(), 2u * (10 + 7));
    EXPECT_EQ(static_cast<uint8_t>(words[0]), 16);
    EXPECT_EQ(static_cast<uint8_t>(words[18]), 0x0F) << "9999 low byte";
    EXPECT_EQ(static_cast<uint8_t>(words[19]), 0x27);

    const std::string gone = run(curl("/update12345/524,0,0,0,1/"));
    EXPECT_EQ(gone.rfind("HTTP/1.0 409 SESSION ERROR", 0), 0u) << gone;
}

TEST_F(ChannelLoopback, JsonOverHttpChangesAValue)
{
    const std::string reply = run(curl("/json-1/%7B%22525%22:%7B%22new_value%22:%228090%22%7D%7D"));
    EXPECT_EQ(body(reply), "{ \"525\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"8090\", \"text\": \"Port|8090\" } }\n")
        << reply;
    EXPECT_EQ(tree_.find<PInt>(525)->value(), 8090);
    EXPECT_EQ(host_.applies.load(), 1) << "the settings are applied after the reply";
    EXPECT_TRUE(server_->settingsDirty());
}

TEST_F(ChannelLoopback, UpdateOverWebSocket)
{
    const std::string script =
        "import asyncio, websockets\n"
        "async def main():\n"
        "    async with websockets.connect('ws://127.0.0.1:" + std::to_string(port_) +
        "/', max_size=None, compression=None) as ws:\n"
        "        await ws.send('/update-1/')\n"
        "        print((await ws.recv()).hex())\n"
        "        await ws.send('/update-1/10051,0,0,0,1/')\n"
        "        print((await ws.recv()).hex())\n"
        "        await ws.send('/json-1/{}')\n"
        "        print(repr(await ws.recv()))\n"
        "asyncio.run(main())\n";
    const std::string out = run("/usr/bin/python3 -c \"" + script + "\" 2>&1");
    EXPECT_EQ(out, "0000\n"
                   "0000" "1900" "0300" "4327" "0000" "0100" "0100" "0f27\n"
                   "'{  }\\n'\n")
        << out;
}

} // namespace
