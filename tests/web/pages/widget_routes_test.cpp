#include "config/app_context.h"
#include "params/param_tree.h"
#include "web/pages/frame_pages.h"
#include "web/pages/widget_routes.h"
#include "web/server/http_server.h"
#include "web/server/web_channel_handlers.h"
#include "web/server/web_server_host.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <regex>

#include "script_fixtures.h"

namespace {

struct TestHost : WebServerHost {
    ParamTree* tree;
    explicit TestHost(ParamTree* t) : tree(t) {}
    ParamTree* attachedParamTree() override { return tree; }
    bool settingsLoaded() override { return false; }
    bool saveSettings() override { return true; }
    std::string logFolder() override { return scratchFolder(); }
    std::string whitelistText() override { return "127.0.0.1"; }
    void applyStoredChanges(int) override {}
    void logWarning(const std::string&) override {}
};

// The server's channel handlers with the widget script and the pages attached.
struct TestHandlers : WebChannelHandlers {
    WidgetRoutes routes;
    explicit TestHandlers(ParamTree* tree) : routes(tree) {}
    void sessionStarted(int) override {}
    void writeObjectsJs(RouteRequest& r, int session, int slot) override { routes.writeObjectsJs(r, session, slot); }
    void serveUpdate(RouteRequest&, int) override {}
    void serveJson(RouteRequest&, int) override {}
    void sendIndexPage(RouteRequest& r, int session, int group) override { routes.sendIndexPage(r, session, group); }
    void sendSettingsOverview(RouteRequest& r, int width, int session, int group) override
    {
        routes.sendSettingsOverview(r, width, session, group);
    }
    const EmbeddedFileTable& webAppFiles() const override { return files; }
    const EmbeddedFileTable& legacyFiles() const override { return files; }
    const EmbeddedFileTable& diskFileCopies() const override { return files; }
    EmbeddedFileTable files;
};

// What an HTML page's head carries after its caching lines.
const std::string kPageLines = "Referrer-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'self'\r\n"
                               "X-Frame-Options: SAMEORIGIN\r\n";

// The whole reply, head included, as curl receives it over loopback, asked
// as a plain client that acts asks: naming the server's own origin.
std::string curl(int port, const std::string& path)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string command = "curl -s --http1.0 -i --raw --max-time 60 -H 'Origin: " + origin + "' '" + origin +
                                path + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[65536];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
        pclose(p);
    }
    return out;
}

struct WidgetRoutesOverLoopback : ::testing::Test {
    AppContext owner;
    ParamTree tree{&owner, {}};
    TestHost host{&tree};
    TestHandlers handlers{&tree};
    HttpServer server{host, HttpServer::kAnyFreePort, &handlers};
    int port = 0;

    void SetUp() override
    {
        port = server.waitForListeningPort(std::chrono::seconds(60));
        ASSERT_NE(port, 0);
    }
};

constexpr std::string_view kScriptHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: "
    "hmax-age=3600\r\n\r\nvar WEBSOCKETS_SUPPORTED = true ;\n\nvar GUI_INDEX = \"";

} // namespace

TEST_F(WidgetRoutesOverLoopback, WidgetScriptForANewAndAKnownSession)
{
    const std::string first = curl(port, "/objects.js");
    ASSERT_TRUE(first.starts_with(kScriptHead)) << first.substr(0, 300);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(first, id, std::regex("GUI_INDEX = \"([0-9]+)\";")));
    EXPECT_TRUE(first.ends_with("  WIDGET[11086].errors[i].dirty = 0;\n}\n"));

    // The same session gets the same script again.
    const std::string again = curl(port, "/objects.js?" + id[1].str());
    EXPECT_EQ(again, first);

    const std::string file = writeTempFile("served.js", first.substr(first.find("\r\n\r\n") + 4));
    EXPECT_EQ(runNode("const vm = require('vm'); const c = {}; vm.createContext(c);"
                      "vm.runInContext(require('fs').readFileSync(process.argv[2], 'latin1'), c);"
                      "console.log(Object.keys(c.WIDGET).length, c.WIDGET[525].value, c.GUI_INDEX);",
                      file),
              "667 8080 " + id[1].str() + "\n");

    EXPECT_EQ(curl(port, "/objects.js?31999"),
              "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\n\r\nSession is no longer active");
}

TEST_F(WidgetRoutesOverLoopback, FramePagesAsTheBrowserReceivesThem)
{
    // The expected pages are written under the server's request mutex, as the
    // workers write theirs: both use the display buffers of the pages' client slot.
    FramePages pages(&tree);
    CollectingSink expected;
    {
        std::lock_guard lock(server.requestMutex());
        pages.sendIndexPage(expected, 5, 10184);
    }
    EXPECT_EQ(curl(port, "/left/10184?5"),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
              "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n" + kPageLines + "\r\n" + expected.all());

    expected.pieces.clear();
    {
        std::lock_guard lock(server.requestMutex());
        pages.sendSettingsOverview(expected, 1000, 5, 10184);
    }
    EXPECT_EQ(curl(port, "/right/10184,1000?5"),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, no-store, "
              "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n" + kPageLines + "\r\n" + expected.all());
}
