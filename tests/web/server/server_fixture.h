#pragma once

#include "logging/logger.h"
#include "platform/clock.h"
#include "web/server/http_server.h"
#include "web/server/reply_writer.h"
#include "web/server/web_channel_handlers.h"
#include "web/server/web_server_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The application side of a test server: a settable whitelist, log and web
// folders, counted saves and collected warnings, among them what its logger
// writes (the counts of repeated warnings held back).
class TestHost : public WebServerHost {
public:
    TestHost();
    ParamTree* attachedParamTree() override;
    bool settingsLoaded() override { return true; }
    // Counts every try; the first failingSaves tries fail.
    bool saveSettings() override { return ++saves > failingSaves; }
    std::string logFolder() override { return logFolderPath; }
    std::vector<std::string> webFileFolders() override { return webFolders; }
    std::string whitelistText() override;
    std::optional<std::string> tryWhitelistText() override;
    void applyStoredChanges(int) override { ++applies; }
    void logWarning(const std::string& text) override;
    TarvoLogger::Logger* repeatLogger() override { return &logger_; }

    void setWhitelist(const std::string& text);
    std::vector<std::string> warningsSoFar();

    std::string logFolderPath;
    std::vector<std::string> webFolders; // set before the server starts
    std::atomic<int> saves{0};
    std::atomic<int> failingSaves{0};
    std::atomic<int> applies{0};
    std::atomic<int> whitelistReads{0};
    // Tries that found settingsLock held.
    std::atomic<int> whitelistDeferrals{0};
    // Held by a test as another thread holds the application's lock while it
    // changes settings: the whitelist is read under it.
    std::mutex settingsLock;

private:
    std::mutex mutex_;
    std::string whitelist_ = "/0";
    std::vector<std::string> warnings_;
    // Last: it stops before what its sink fills goes.
    TarvoLogger::Logger logger_;
};

// The padding of "/objects.js?-1padded" (the remote-control session, which
// any number of addresses share): more than the socket buffers hold, less
// than a reply held while the server mutex is.
inline constexpr std::size_t kPaddedObjectsSize = ReplyWriter::kHeldLimit - 4096;

// Channel handlers that answer with recognisable bytes, and small embedded
// tables. A "/json" request whose path ends in "/throw" throws, as a handler
// that runs out of memory does.
class TestHandlers : public WebChannelHandlers {
public:
    void sessionStarted(int) override {}
    void writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot) override;
    void serveUpdate(RouteRequest& request, int clientSlot) override;
    void serveJson(RouteRequest& request, int clientSlot) override;
    void sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup) override;
    void sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup) override;
    const EmbeddedFileTable& webAppFiles() const override;
    const EmbeddedFileTable& legacyFiles() const override;
    const EmbeddedFileTable& diskFileCopies() const override;

    // Runs in the handler of each "/json" request, under the server mutex,
    // before its reply is built. Set before the first request comes.
    void setJsonHook(std::function<void()> hook) { jsonHook_ = std::move(hook); }

    // Update replies built so far.
    std::atomic<int> updatesBuilt{0};
    // The arrival numbers of the "/json" requests served so far, in the
    // order they were served.
    std::vector<uint64_t> jsonArrivals();

private:
    std::function<void()> jsonHook_;
    std::mutex mutex_;
    std::vector<uint64_t> jsonArrivals_;
};

// A clock for the server's listener, frame slots and sessions that moves only when
// the test moves it, so that a test of a minute takes none.
class TestClock {
public:
    int64_t now() const { return now_; }
    void advance(std::chrono::nanoseconds by) { now_ += by.count(); }
    platform::MonotonicClock source()
    {
        return [this] { return now(); };
    }

private:
    std::atomic<int64_t> now_{platform::monotonicNanoseconds()};
};

// A server on a port the system picks, working in a fresh folder that is also
// its web folder: it holds "/html/" files, a log folder and a file outside both.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void startServer(std::chrono::milliseconds autoSaveDelay = HttpServer::kAutoSaveDelay,
                     std::chrono::seconds idleTime = HttpServer::kIdleTime,
                     platform::MonotonicClock clock = platform::monotonicNanoseconds);
    void startServerOnTestClock() { startServer(HttpServer::kAutoSaveDelay, HttpServer::kIdleTime, testClock_.source()); }
    // Sends raw bytes from the given local address and returns everything
    // received until the server closes; guardSeconds without a byte is only a
    // guard against a server that never answers. A request that names no
    // Host, Origin or Sec-Fetch-Site of its own goes out as a plain client
    // that acts sends it: with the Host and Origin of the server's address.
    std::string exchange(const std::string& bytes, const char* from = "127.0.0.1", int guardSeconds = 60);
    std::string ownOriginLines() const;
    std::string asPlainClient(const std::string& bytes) const;
    std::string get(const std::string& path) { return exchange("GET " + path + " HTTP/1.0\r\n\r\n"); }
    // curl's view of a reply: head and body as received. Without headers of
    // its own, curl sends the Origin of the server's loopback address. Its
    // time limit, as exchange's guard, is only a guard against a server that
    // never answers: a loaded machine has taken seconds for one reply.
    std::string curl(const std::string& arguments);
    // receiveBuffer > 0 makes a client that takes a reply only a few
    // kilobytes at a time.
    int connectTo(const char* from = "127.0.0.1", int receiveBuffer = 0);
    // connectTo in two steps: a socket bound to from (-1 when it cannot
    // be), and its connection to the server.
    static int boundSocket(const char* from, int receiveBuffer = 0);
    bool connectBound(int s) const;

    std::string folder_;
    std::string previousFolder_;
    int port_ = 0;
    TestHost host_;
    TestHandlers handlers_;
    TestClock testClock_;
    std::unique_ptr<HttpServer> server_;
};

// The reply to "GET /": the fixture's application page.
// What every HTML page's head carries after its caching lines.
inline const std::string kPageLines = "Referrer-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors "
                                      "'self'\r\nX-Frame-Options: SAMEORIGIN\r\n";
inline const std::string kAppIndexReply = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"
                                          "Cache-Control: hmax-age=3600\r\n" + kPageLines + "\r\n<html>app</html>";

// The reply to a widget script whose session the server does not hold.
inline const std::string kSessionGone = "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\n"
                                        "\r\nSession is no longer active";

// The checks of a reply that compare more than its whole text: on a failure
// each prints the reply it got (escaped, and cut after a few kilobytes), so a
// test that fails on a loaded machine says what came instead.
::testing::AssertionResult replyStartsWith(const std::string& reply, std::string_view start);
::testing::AssertionResult replyEndsWith(const std::string& reply, std::string_view end);
::testing::AssertionResult replyHolds(const std::string& reply, std::string_view part);
// Any other check of a reply: holds, with the reply to print.
::testing::AssertionResult replyCheck(bool holds, const std::string& reply);
// The reply's text as the checks print it.
std::string printedReply(const std::string& reply);

// Everything a socket receives until it is closed; timeoutSeconds without a
// byte is only a guard against a peer that hangs.
std::string readAll(int socket, int timeoutSeconds = 60);
// The same, and whether the stream ended with the peer's orderly close rather
// than a reset (or the guard).
std::pair<std::string, bool> readToEnd(int socket, int timeoutSeconds = 60);
void writeFile(const std::string& path, const std::string& text);
// Entries of a /proc/self folder: threads or open descriptors.
int entriesIn(const char* folder);
