#include "server_fixture.h"

#include "web/server/busy_page.h"
#include "web/server/web_server_runner.h"

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const std::string kCacheable = "Cache-Control: hmax-age=3600\r\n\r\n";
const std::string kNoCache = "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
const std::string kCacheablePage = "Cache-Control: hmax-age=3600\r\n" + kPageLines + "\r\n";
const std::string kNoCachePage =
    "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n" + kPageLines + "\r\n";
const std::string kHtml = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n";
const std::string kAppIndex = kAppIndexReply;
const std::string kNotFound =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\n\r\nPage not found";
const std::string kForbidden =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!";
// The refusal of a request for another site, or of an action without the
// proof of its origin: the heading, then why and how to get there.
// refused false: the reply is anything but that refusal.
::testing::AssertionResult refusedForOrigin(const std::string& reply, bool refused = true)
{
    const bool isRefusal =
        reply.starts_with("HTTP/1.0 403 FORBIDDEN\r\n") && reply.find("<h1>No access to this URL!</h1>") != std::string::npos;
    return replyCheck(isRefusal == refused, reply);
}
const std::string kNotInBinary = "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                                 "Requested file not found inside Orvane Tarvocom Encoder binary!";
const std::string kNotOnDisk = "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                               "Requested file not found inside Orvane Tarvocom Encoder subdirectory!";
const std::string kFileNotFound = "<font color=#FF0000><b>File not found</b></font> - ";
const std::string kLogLines = "2026-12-01 10:00:00.000     info: Started <b>\n"
                              "2026-12-01 10:00:01.000 critical: Failed\r\n\r\n"
                              "2026-12-01 10:00:02.000  warning: half written";

// The entries once they are back to expected: a thread that a join has
// released can stay listed for a moment. Gives up after a minute (a hang guard).
int settledEntriesIn(const char* folder, int expected)
{
    int n = entriesIn(folder);
    for (int i = 0; i < 600 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n = entriesIn(folder);
    }
    return n;
}

} // namespace

TEST_F(ServerFixture, EveryRouteThroughCurlByteForByte)
{
    writeFile(host_.logFolderPath + "/tarvocom_2026-12-01_10-00-00.log", kLogLines);
    writeFile(host_.logFolderPath + "/tarvocom_2026-12-02_09-00-00.log", "");
    writeFile(host_.logFolderPath + "/other.log", "");
    ::symlink((folder_ + "/readme.txt").c_str(), (host_.logFolderPath + "/tarvocom_link.log").c_str());
    ::mkdir((host_.logFolderPath + "/tarvocom_folder.log").c_str(), 0700);
    ::mkfifo((host_.logFolderPath + "/tarvocom_fifo.log").c_str(), 0600); // an open would wait for a writer
    startServer();
    struct Case {
        const char* path;
        std::string reply;
    } cases[] = {
        {"/", kAppIndex},
        {"/settings/audio", kAppIndex},
        {"/?tab=2", kAppIndex},
        {"/html", kAppIndex},
        {"/css/styles.css", "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\n" + kCacheable + "body{}"},
        {"/index.html?x=1", kForbidden},
        {"/app.JS", kForbidden},
        {"/js/", kNotInBinary},
        {"/favicon.ico", kNotFound},
        {"/favicon.ico?x", kNotFound},
        {"/html/Orvane/white.html", kHtml + kCacheablePage + "<html><body bgcolor=#FFFFFF></body></html>"},
        {"/html/sub/", kHtml + kCacheablePage + "sub index"},
        {"/html/readme.txt", kForbidden},
        {"/html/empty.css", "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\n" + kCacheable},
        {"/html/missing.html", kNotOnDisk},
        {"/websocket", "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n"},
        {"/log", "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n"},
        {"/instance2/log", "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n"},
        {"/log/", kHtml + kNoCachePage + "Tarvocom log files:<BR/>\n<BR/>\n"
                  "<a href=\"tarvocom_2026-12-02_09-00-00.log\">tarvocom_2026-12-02_09-00-00.log</a><BR/>\n"
                  "<a href=\"tarvocom_2026-12-01_10-00-00.log\">tarvocom_2026-12-01_10-00-00.log</a><BR/>\n"
                  "<BR/>\nEnd of list.<BR/>"},
        {"/log/tarvocom_2026-12-01_10-00-00.log",
         kHtml + kNoCachePage + "Log file <b>tarvocom_2026-12-01_10-00-00.log</b><BR/>\n<BR/><tt>\n"
                            "<font color=\"#008700\">2026-12-01 10:00:00.000     info: Started &lt;b&gt;</font><BR/>\n"
                            "<font color=\"#FF0000\">2026-12-01 10:00:01.000 critical: Failed</font><BR/>\n"
                            "<BR/>\nEnd of file.<BR/>"},
        // Only the program's own log files, and never the folder's path.
        {"/log/other.log", kHtml + kNoCachePage + "Log file <b>other.log</b><BR/>\n<BR/><tt>\n" + kFileNotFound + "other.log<BR/>\n"},
        {"/log/%2e%2e", kHtml + kNoCachePage + "Log file <b>%2e%2e</b><BR/>\n<BR/><tt>\n" + kFileNotFound + "%2e%2e<BR/>\n"},
        {"/log/tarvocom_link.log",
         kHtml + kNoCachePage + "Log file <b>tarvocom_link.log</b><BR/>\n<BR/><tt>\n" + kFileNotFound + "tarvocom_link.log<BR/>\n"},
        {"/log/tarvocom_folder.log",
         kHtml + kNoCachePage + "Log file <b>tarvocom_folder.log</b><BR/>\n<BR/><tt>\n" + kFileNotFound + "tarvocom_folder.log<BR/>\n"},
        {"/log/tarvocom_fifo.log",
         kHtml + kNoCachePage + "Log file <b>tarvocom_fifo.log</b><BR/>\n<BR/><tt>\n" + kFileNotFound + "tarvocom_fifo.log<BR/>\n"},
        {"/objects.js?12345", kSessionGone},
        {"/objects.js?-1", "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\n" +
                               kCacheable + "var GUI_INDEX = -1; // slot 29\n"},
        {"/update7/", "HTTP/1.0 409 SESSION ERROR\r\nContent-Type: text/html\r\n\r\n"
                      "Session is no longer active. If you are trying to remotely control Orvane Tarvocom Encoder, "
                      "use (fake) session ID -1, so /update-1/..."},
        {"/update-1/", std::string("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n\x1d\0", 61)},
        {"/left/5?7", kHtml + kNoCachePage + "index 7 5"},
        {"/left/?7", kHtml + kNoCachePage + "index 7 10178"},
        {"/right/3,500?-2", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n" + kNoCachePage + kSessionGone},
        {"/right/3,500?9", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n" + kNoCachePage + "overview 500 9 3"},
        {"/empty/?3", kHtml + kNoCachePage + "<html><body bgcolor=#000000><table cellpadding=0 cellspacing=0 border=0 "
                                         "width=100% height=100%><tr valign=middle><td align=center><img "
                                         "src=\"/image/kavel_audio.png\" alt=\"\" width=\"75%\"></td></tr></table></body></html>"},
        {"/image/main.js", "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=UTF-8\r\n" + kCacheable + "var main;"},
        {"/files/main.js", "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=UTF-8\r\n" + kCacheable + "var main;"},
        {"/image/", kNotFound},
        {"/image/Main.js", kNotFound},
        {"/orvaneimages/", kNotFound},
        {"/orvaneimages/a.png", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n" + kCacheable + std::string(2500, 'p')},
        {"/orvaneimages/none.png", kNotFound},
    };
    for (const Case& c : cases) {
        const std::string url = "--path-as-is http://127.0.0.1:" + std::to_string(port_) + c.path;
        EXPECT_EQ(curl(url), c.reply) << c.path;
    }
}

// A file goes out with the type of its ending. The web application's names
// without an ending are its page; an ending without a type is refused, and a
// frame-interface file whose last character names no type has no type line.
TEST_F(ServerFixture, FilesAreServedWithTheTypeOfTheirEnding)
{
    const std::pair<const char*, const char*> typed[] = {
        {"a.js", "application/javascript; charset=UTF-8"},
        {"b.png", "image/png"},
        {"c.jpeg", "image/jpeg"},
        {"d.svg", "image/svg+xml"},
        {"e.json", "application/json"},
        {"f.woff2", "application/font-woff2"},
        {"g.woff", "application/font-woff"},
    };
    for (const auto& [name, type] : typed) writeFile(folder_ + "/" + name, name);
    for (const char* name : {"h.gif", "i.JS", "j.jsx"}) writeFile(folder_ + "/" + name, name);
    startServer();
    const auto reply = [this](const std::string& path) {
        return curl("--path-as-is http://127.0.0.1:" + std::to_string(port_) + path);
    };
    for (const auto& [name, type] : typed)
        EXPECT_EQ(reply(std::string("/html/") + name),
                  std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + type + "\r\n" + kCacheable + name);
    for (const char* name : {"h.gif", "i.JS", "j.jsx"}) EXPECT_EQ(reply(std::string("/html/") + name), kForbidden) << name;
    EXPECT_EQ(reply("/settings/network"), kAppIndex);
    EXPECT_EQ(reply("/image/kavel_audio.png"),
              "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n" + kCacheable + "\x89PNG");
    EXPECT_EQ(get("/image/favicon.ico"), "ICON");
}

TEST_F(ServerFixture, SessionsOfTheFrameSetAndTheWidgetScript)
{
    startServer();
    const std::string frameSet = get("/st");
    EXPECT_TRUE(replyStartsWith(frameSet, kHtml + kNoCachePage + "<html>\n<head>\n"));
    const std::size_t at = frameSet.find("left/?");
    ASSERT_NE(at, std::string::npos);
    const std::string id = frameSet.substr(at + 6, frameSet.find('"', at) - at - 6);
    EXPECT_TRUE(replyHolds(frameSet, "src=\"empty/?" + id + "\""));
    EXPECT_TRUE(replyEndsWith(frameSet, "</FRAMESET>\n<NOFRAMES><body>Please use a browser with frames support.</body>"
                                        "</NOFRAMES>\n</html>\n"));
    EXPECT_TRUE(replyHolds(get("/objects.js?" + id), "var GUI_INDEX = " + id + "; // slot 3\n"));
    EXPECT_TRUE(replyHolds(get("/json" + id + "/"), "{ \"slot\": 3 }\n"));
    const std::string script = get("/objects.js");
    EXPECT_TRUE(replyHolds(script, "; // slot 5\n"));
}

// The whole frame set, line for line, for the session it opened; a second one opens another session.
TEST_F(ServerFixture, FrameSetPageWholeForItsSession)
{
    startServer();
    const std::string page = get("/st");
    const std::size_t at = page.find("left/?");
    ASSERT_NE(at, std::string::npos) << page;
    const std::string id = page.substr(at + 6, page.find('"', at) - at - 6);
    const std::string frame = "\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"";
    EXPECT_EQ(page, kHtml + kNoCachePage + "<html>\n<head>\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
                    "user-scalable=no\" />\n"
                    "<title>Orvane Tarvocom Encoder web interface</title>\n"
                    "<script type=\"text/javascript\">var top_gui_index = -1;var right_gui_index = -1;</script>"
                    "</head>\n"
                    "<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n"
                    "  <FRAME src=\"left/?" + id + frame + "left\" scrolling=\"no\" noresize>\n"
                    "  <FRAME src=\"/html/Orvane/white.html" + frame + "white\" scrolling=\"no\" noresize>\n"
                    "    <FRAME src=\"empty/?" + id + frame + "right\" scrolling=\"auto\" noresize>\n"
                    "</FRAMESET>\n"
                    "<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n"
                    "</html>\n");
    const std::string again = get("/st");
    EXPECT_FALSE(replyHolds(again, "left/?" + id + "\"")) << "a reload opens a new session";
}

TEST_F(ServerFixture, PathTraversalIsRefused)
{
    startServer();
    for (const char* path : {"/html/../secret.html", "/html/%2e%2e/secret.html", "/html//etc/hostname.html",
                             "/html/link.html", "/html/sub/../../secret.html", "/html/a\\..\\secret.html"})
        EXPECT_EQ(get(path), kNotOnDisk) << path;
    for (const char* path : {"/log/../../secret.html", "/log/..", "/orvaneimages/../../secret.html",
                             "/orvaneimages/..%2fsecret.html"})
        EXPECT_EQ(get(path), kNotFound) << path;
    // Hidden files and links out of the image folder stay unserved.
    writeFile(".settings.css", "hidden");
    writeFile("sub/.hidden.html", "hidden");
    ::symlink((folder_ + "/../secret.html").c_str(), (folder_ + "/orvaneimages/link.png").c_str());
    for (const char* path : {"/html/.settings.css", "/html/sub/.hidden.html"}) EXPECT_EQ(get(path), kNotOnDisk) << path;
    EXPECT_EQ(get("/orvaneimages/link.png"), kNotFound);
    // Only regular files are read: a FIFO, which no one writes, is not waited on.
    ASSERT_EQ(::mkfifo((folder_ + "/fifo.css").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder_ + "/orvaneimages/fifo.png").c_str(), 0600), 0);
    constexpr int kGuardSeconds = 10;
    EXPECT_EQ(exchange(asPlainClient("GET /html/fifo.css HTTP/1.0\r\n\r\n"), "127.0.0.1", kGuardSeconds), kNotOnDisk);
    EXPECT_EQ(exchange(asPlainClient("GET /orvaneimages/fifo.png HTTP/1.0\r\n\r\n"), "127.0.0.1", kGuardSeconds), kNotFound);
}

TEST_F(ServerFixture, TheFrameSetSeparatorIsServedWhereverTheProgramStarts)
{
    ASSERT_EQ(::unlink("Orvane/white.html"), 0);
    startServer();
    EXPECT_EQ(get("/html/Orvane/white.html"), kHtml + kCacheablePage + "<html>built-in white</html>");
    EXPECT_EQ(get("/html/Orvane/missing.html"), kNotOnDisk);
}

TEST_F(ServerFixture, HtmlFilesComeFromTheProgramsWebFolderNeverTheWorkingFolder)
{
    // The working folder, the user's home under a service manager, holds files of served types.
    const std::string home = folder_ + "/../home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((home + "/Orvane").c_str(), 0700), 0);
    writeFile(home + "/x.json", "{\"secret\": 1}");
    writeFile(home + "/Orvane/white.html", "from home");
    ASSERT_EQ(::chdir(home.c_str()), 0);
    const std::string white = kHtml + kCacheablePage + "<html><body bgcolor=#FFFFFF></body></html>";
    startServer();
    EXPECT_EQ(get("/html/x.json"), kNotOnDisk);
    EXPECT_EQ(get("/html/Orvane/white.html"), white);
    server_->stop();
    // Nothing installed with the program: its built-in copies.
    host_.webFolders = {};
    startServer();
    EXPECT_EQ(get("/html/x.json"), kNotOnDisk);
    EXPECT_EQ(get("/html/Orvane/white.html"), kHtml + kCacheablePage + "<html>built-in white</html>");
    // An installed folder that does not exist is passed over.
    server_->stop();
    host_.webFolders = {folder_ + "/missing", folder_};
    startServer();
    EXPECT_EQ(get("/html/Orvane/white.html"), white);
    EXPECT_EQ(get("/html/x.json"), kNotOnDisk);
}

TEST_F(ServerFixture, ALogReplyStopsReadingOnceThePeerHasGone)
{
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "2026-12-01 10:00:00.000     info: line " + std::to_string(i) + "\n";
    const std::string big = host_.logFolderPath + "/tarvocom_2026-12-01_10-00-00.log";
    for (int part = 0; part < 5; ++part) std::ofstream(big, std::ios::app) << lines;
    startServer();
    const int s = connectTo();
    const std::string request = "GET /log/tarvocom_2026-12-01_10-00-00.log HTTP/1.0\r\n\r\n";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    char first[100];
    EXPECT_GT(::recv(s, first, sizeof first, 0), 0);
    ::close(s);
    // Read to its end, the file would hold the worker for half a minute.
    const auto start = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ServerFixture, MalformedAndUnfinishedHeadsAreNeverServed)
{
    startServer();
    EXPECT_EQ(exchange("HEAD / HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(exchange("PUT / HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(exchange("GET/ HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(exchange("\x01\x02\r\n\r\n"), "");
    EXPECT_EQ(exchange("GET * HTTP/1.0\r\n\r\n"), kNotFound);
    const std::string originLines = ownOriginLines();
    EXPECT_EQ(exchange("get /log HTTP/1.0\r\n" + originLines.substr(0, originLines.size() - 2) + "\r\r"),
              "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    // A head ended by LF LF alone is served, whether or not the peer goes on.
    const int s = connectTo();
    const std::string lfHead = "GET /log HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(port_) +
                               "\nOrigin: http://127.0.0.1:" + std::to_string(port_) + "\n\n";
    ::send(s, lfHead.data(), lfHead.size(), MSG_NOSIGNAL);
    ::shutdown(s, SHUT_WR);
    EXPECT_EQ(readAll(s), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    ::close(s);
    // 32,768 bytes without an end of head: refused, and never served.
    EXPECT_TRUE(replyStartsWith(exchange("GET /" + std::string(40000, 'a')), "HTTP/1.0 431 "));
    // Two bytes, then nothing.
    const int t = connectTo();
    ::send(t, "GE", 2, MSG_NOSIGNAL);
    ::shutdown(t, SHUT_WR);
    EXPECT_EQ(readAll(t), "");
    ::close(t);
}

TEST_F(ServerFixture, MalformedHeaderLinesAreABadRequest)
{
    startServer();
    const std::string badRequest =
        "HTTP/1.0 400 BAD REQUEST\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nBad request";
    for (const char* head : {"GET /json-1/ HTTP/1.1\r\nHost : evil.com\r\n\r\n",
                             "GET /json-1/ HTTP/1.1\rHost: evil.com\r\r",
                             "GET /json-1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n Host: evil.com\r\n\r\n",
                             "GET /websocket HTTP/1.1\r\nSec-WebSocket-Key : dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                             "GET /json-1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.com\r\n\r\n",
                             "GET /json-1/ HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n\r\n"})
        EXPECT_EQ(exchange(head), badRequest) << head;
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent:\tx\r\n\r\n"), kAppIndex);
}

TEST_F(ServerFixture, SlowAndSilentClientsDoNotHoldTheServer)
{
    startServer();
    std::vector<int> silent;
    silent.reserve(20);
    for (int i = 0; i < 20; ++i) silent.push_back(connectTo());
    // A head trickling in byte by byte is still one request.
    const int slow = connectTo();
    const std::string head = "GET /log HTTP/1.0\r\n" + ownOriginLines() + "\r\n";
    for (char c : head) {
        ::send(slow, &c, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(readAll(slow), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    ::close(slow);
    EXPECT_EQ(get("/"), kAppIndex);
    for (int s : silent) ::close(s);
}

TEST_F(ServerFixture, SilentRefusedAndSlowAdmittedPeersLockNobodyOut)
{
    host_.setWhitelist("127.0.0.3");
    startServer();
    // Peers outside the whitelist get their page at once, before they send a byte.
    std::vector<int> refused;
    for (int i = 0; i < 200; ++i) refused.push_back(connectTo("127.0.0.2"));
    const std::string page = readAll(refused.back(), 15);
    EXPECT_TRUE(replyStartsWith(page, "HTTP/1.0 403 FORBIDDEN\r\n"));
    EXPECT_TRUE(replyEndsWith(page, "<b>Your IP address is: 127.0.0.2</b><BR/></BODY></HTML>\r\n\r\n"));
    // An admitted peer trickling in heads on many connections.
    std::vector<int> slow;
    for (int i = 0; i < 500; ++i) {
        const int s = connectTo("127.0.0.3");
        if (s < 0) continue;
        ::send(s, "GET / HTTP/1.0\r\n", 16, MSG_NOSIGNAL);
        slow.push_back(s);
    }
    // The hang guards lie below the 30 s the server once waited for a head.
    const int s = connectTo();
    ::send(s, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
    EXPECT_EQ(readAll(s, 15), kAppIndex);
    ::close(s);
    for (int r : refused) ::close(r);
    for (int t : slow) ::close(t);
    // A head that never ends is closed unanswered a few seconds on.
    const int unfinished = connectTo();
    ::send(unfinished, "GET / HTTP/1.0\r\n", 16, MSG_NOSIGNAL);
    EXPECT_EQ(readToEnd(unfinished, 15), std::make_pair(std::string(), true));
    ::close(unfinished);
}

// A reply the stop cuts ends in a reset: an orderly close would make the
// part sent look like the whole reply.
TEST_F(ServerFixture, StopCutsEveryStuckReplyWithinOneGraceTime)
{
    writeFile("big.css", std::string(32 << 20, 'x'));
    startServer();
    std::vector<int> stuck;
    for (int i = 0; i < 12; ++i) {
        const int s = connectTo();
        ::send(s, "GET /html/big.css HTTP/1.0\r\n\r\n", 30, MSG_NOSIGNAL);
        char first[100];
        EXPECT_GT(::recv(s, first, sizeof first, 0), 0);
        stuck.push_back(s);
    }
    const auto start = std::chrono::steady_clock::now();
    server_->stop();
    // One grace time for all: a second each, in turn, would take twelve.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    for (int s : stuck) {
        const auto [received, orderly] = readToEnd(s);
        EXPECT_FALSE(orderly) << received.size();
        ::close(s);
    }
}

// Newest first, whatever order the files were made in (and the folder lists them in).
TEST_F(ServerFixture, LogListNewestFirst)
{
    for (const char* stamp : {"2026-12-02_09-00-00", "2026-11-30_23-59-59", "2026-12-10_03-00-00"})
        writeFile(host_.logFolderPath + "/tarvocom_" + stamp + ".log", "");
    startServer();
    const std::string page = get("/log/");
    const auto at = [&page](const char* stamp) {
        return page.find(std::string("\">tarvocom_") + stamp + ".log</a>");
    };
    const auto newest = at("2026-12-10_03-00-00");
    const auto middle = at("2026-12-02_09-00-00");
    const auto oldest = at("2026-11-30_23-59-59");
    ASSERT_NE(oldest, std::string::npos) << page;
    EXPECT_LT(newest, middle) << page;
    EXPECT_LT(middle, oldest) << page;
}

TEST_F(ServerFixture, TheWhitelistSettingIsNotReadForEveryConnection)
{
    startServer();
    const int readsBefore = host_.whitelistReads;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(get("/log"), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(host_.whitelistReads - readsBefore, 2 + seconds.count());
}

// The listener writes every reply: it never waits for the lock another
// thread holds while it changes settings, and keeps the whitelist it has.
TEST_F(ServerFixture, TheListenerAnswersWhileTheSettingsAreLocked)
{
    startServer();
    const std::lock_guard changing(host_.settingsLock);
    // A connection lets the listener read the setting again once a second has passed.
    while (host_.whitelistDeferrals == 0) {
        ASSERT_EQ(get("/"), kAppIndexReply);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(get("/"), kAppIndexReply);
}

TEST_F(ServerFixture, ClientLeavingMidReplyDoesNotDisturbTheNext)
{
    writeFile("big.css", std::string(8 << 20, 'x'));
    startServer();
    for (int i = 0; i < 12; ++i) {
        const int s = connectTo();
        ::send(s, "GET /html/big.css HTTP/1.0\r\n\r\n", 30, MSG_NOSIGNAL);
        char first[100];
        EXPECT_GT(::recv(s, first, sizeof first, 0), 0);
        ::close(s);
    }
    EXPECT_EQ(get("/"), kAppIndex);
    EXPECT_EQ(get("/html/big.css").size(), (8u << 20) + 73u);
}

TEST_F(ServerFixture, PeersOutsideTheWhitelistGetTheRefusalPage)
{
    host_.setWhitelist("192.168.1.0/24");
    startServer();
    const std::string refused = exchange("GET / HTTP/1.0\r\n\r\n", "127.0.0.2");
    EXPECT_TRUE(replyStartsWith(refused, "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n" + kNoCache +
                                             "<HTML><TITLE>Error</TITLE><BODY><H1>Access denied.</H1>"));
    EXPECT_TRUE(replyEndsWith(refused, "127.0.0.1 is always whitelisted, regardless of the settings here.<BR/><BR/>"
                                       "<b>Your IP address is: 127.0.0.2</b><BR/></BODY></HTML>\r\n\r\n"));
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n", "127.0.0.1"), kAppIndex);
    // A change of the setting counts within a second.
    host_.setWhitelist("127.0.0.0/8");
    std::string admitted;
    for (int i = 0; i < 100 && admitted != kAppIndex; ++i) {
        admitted = exchange("GET / HTTP/1.0\r\n\r\n", "127.0.0.2");
        if (admitted != kAppIndex) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(admitted, kAppIndex);
    EXPECT_EQ(curl("--interface 127.0.0.2 http://127.0.0.1:" + std::to_string(port_) + "/"), kAppIndex);
}

TEST_F(ServerFixture, OpenWhitelistAndTyposAreReported)
{
    host_.setWhitelist("/0 10.0.0.0/");
    startServer();
    std::vector<std::string> warnings = host_.warningsSoFar();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("\"10.0.0.0/\""), std::string::npos);
    EXPECT_EQ(warnings[1], "Web interface whitelist admits every address");
    // Changed while the server runs: said again for the new text, once the
    // listener has read it (at the next connection a second after the last read).
    const auto warningsAfterChange = [this](std::size_t count) {
        for (int i = 0; i < 100 && host_.warningsSoFar().size() < count; ++i) {
            get("/log");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return host_.warningsSoFar();
    };
    host_.setWhitelist("10.0.0.1 383.0.0.2");
    warnings = warningsAfterChange(3);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[2], "Web interface whitelist entry \"383.0.0.2\" is ignored: it has a field over 255");
    // Nothing usable is left: only this machine, never everyone, and the log says so.
    host_.setWhitelist("1..2.3\t*");
    warnings = warningsAfterChange(6);
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_NE(warnings[3].find("\"1..2.3\" is ignored: it has an empty field"), std::string::npos);
    EXPECT_NE(warnings[4].find("\"*\" is ignored: it has fewer than four fields"), std::string::npos);
    EXPECT_EQ(warnings[5], "Web interface whitelist has no usable entry: only this machine (127.0.0.1) is admitted");
    host_.setWhitelist("/0");
    warnings = warningsAfterChange(7);
    ASSERT_EQ(warnings.size(), 7u);
    EXPECT_EQ(warnings[6], "Web interface whitelist admits every address");
}

// The first attempt to listen is over when the server is constructed, so its
// owner can say at once whether the interface is reachable.
TEST_F(ServerFixture, TakenPortIsReportedAtOnceAndRetried)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int takenPort = ntohs(address.sin_port);
    {
        HttpServer server(host_, takenPort, &handlers_);
        EXPECT_TRUE(server.waitingToListen());
        const std::vector<std::string> warnings = host_.warningsSoFar();
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings.back(), "Web interface cannot listen on port " + std::to_string(takenPort) +
                                       ": Address already in use; it tries again every 60 s");
    }
    ::close(taken);
    HttpServer listening(host_, port_, &handlers_);
    EXPECT_FALSE(listening.waitingToListen());
    HttpServer off(host_, 0, &handlers_);
    EXPECT_FALSE(off.waitingToListen());
}

// Each route of the server as its kind makes it: a page opens for every
// request whose Host passes, from a link on another site too; an action only
// for a request that the browser marks as coming from the interface itself.
TEST_F(ServerFixture, PagesOpenFromAnywhereActionsOnlyFromTheirOwnOrigin)
{
    startServer();
    const std::string port = std::to_string(port_);
    const std::string own = "127.0.0.1:" + port;
    // Behind a proxy named after this machine.
    char machine[256] = {};
    ASSERT_EQ(::gethostname(machine, sizeof machine - 1), 0);
    const std::string name = machine;
    const std::string proxied = "Host: " + own + "\r\nX-Forwarded-Proto: https\r\nX-Forwarded-Host: ";
    struct Case {
        std::string headers;
        bool page;
        bool action;
    } cases[] = {
        {"Host: " + own + "\r\n", true, false},
        {"Host: " + own + "\r\nOrigin: http://" + own + "\r\n", true, true},
        {"Host: localhost:" + port + "\r\nReferer: http://localhost:" + port + "/st\r\n", true, true},
        {"Host: " + own + "\r\nOrigin: http://evil.example\r\n", true, false},
        {"Host: " + own + "\r\nReferer: http://evil.example/\r\n", true, false},
        {"Host: " + own + "\r\nSec-Fetch-Site: same-origin\r\n", true, true},
        {"Host: " + own + "\r\nSec-Fetch-Site: none\r\n", true, true},
        // A page on another port of this host: the browser says same-site and no more.
        {"Host: localhost:" + port + "\r\nSec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\n", false, false},
        {"Host: " + own + "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", true, false},
        {proxied + name + "\r\nOrigin: https://" + name + "\r\n", true, true},
        {proxied + name + "\r\nOrigin: http://" + name + "\r\n", true, false},
        // A rebinding DNS name is refused on every route, pointed at a proxy too.
        {"Host: evil.example:" + port + "\r\nOrigin: http://evil.example:" + port + "\r\n", false, false},
        {proxied + "evil.example\r\nSec-Fetch-Site: same-origin\r\n", false, false},
    };
    const char* pages[] = {"/", "/st", "/html/Orvane/white.html", "/image/main.js", "/left/", "/empty/",
                           "/orvaneimages/a.png", "/instance2/"};
    const char* actions[] = {"/objects.js?-1", "/update-1/", "/json-1/", "/log/", "/log", "/websocket", "/right/",
                             "/instance2/json-1/"};
    for (const Case& c : cases) {
        for (const char* path : pages)
            EXPECT_TRUE(refusedForOrigin(exchange("GET " + std::string(path) + " HTTP/1.1\r\n" + c.headers + "\r\n"), !c.page))
                << path << " " << c.headers;
        for (const char* path : actions)
            EXPECT_TRUE(refusedForOrigin(exchange("GET " + std::string(path) + " HTTP/1.1\r\n" + c.headers + "\r\n"),
                                         !c.action))
                << path << " " << c.headers;
    }
    // A frame connection is an action whatever its path.
    const std::string fakeFrame = std::string("\x81\x00\x00\x00\x00\x00/json-1\0", 14);
    const auto fakeWebSocket = [&](const std::string& headers) {
        const int s = connectTo();
        const std::string opening = "GET FAKEWEBSOCKET HTTP/1.0\r\n" + headers + "\r\n" + fakeFrame;
        ::send(s, opening.data(), opening.size(), MSG_NOSIGNAL);
        ::shutdown(s, SHUT_WR);
        std::string reply = readAll(s);
        ::close(s);
        return reply;
    };
    EXPECT_TRUE(refusedForOrigin(fakeWebSocket("Host: " + own + "\r\n")));
    EXPECT_EQ(fakeWebSocket("Host: " + own + "\r\nReferer: http://" + own + "/\r\n"),
              std::string("{ \"slot\": 29 }\n\x88\x00", 17));
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    EXPECT_TRUE(refusedForOrigin(exchange("GET / HTTP/1.1\r\nHost: " + own + "\r\n" + key + "\r\n")));
    EXPECT_TRUE(refusedForOrigin(exchange("GET / HTTP/1.1\r\nHost: " + own +
                                          "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n" + key + "\r\n")));
    // curl sends Host with the address it was given; to act it adds the Origin.
    EXPECT_EQ(curl("-H 'X: y' http://" + own + "/"), kAppIndex);
    EXPECT_TRUE(refusedForOrigin(curl("-H 'X: y' http://" + own + "/json-1")));
    EXPECT_EQ(curl("-H 'Origin: http://" + own + "' http://" + own + "/objects.js?-1"),
              "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\n" + kCacheable +
                  "var GUI_INDEX = -1; // slot 29\n");
    EXPECT_TRUE(refusedForOrigin(curl("-H 'Host: evil.example' http://" + own + "/")));
}

// At a plain-http LAN address any site's image or frame reaches the pages:
// bursts of them, without the proof of their origin, neither end the
// sessions the web application and the frame interface use nor change the
// frame interface's group.
TEST_F(ServerFixture, PagesWithoutProofOfOriginChangeNoSessionAndNoGroup)
{
    startServer();
    const std::string plainHost = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    const auto idAfter = [](const std::string& reply, const std::string& mark, char end) {
        const std::size_t at = reply.find(mark);
        return at == std::string::npos ? std::string("none")
                                       : reply.substr(at + mark.size(), reply.find(end, at) - at - mark.size());
    };
    const std::string app = idAfter(get("/objects.js"), "var GUI_INDEX = ", ';');
    const std::string frames = idAfter(get("/st"), "left/?", '"');
    const auto inUse = [&](const std::string& id) { return replyStartsWith(get("/update" + id + "/"), "HTTP/1.0 200 OK"); };
    const auto body = [](const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); };
    ASSERT_TRUE(inUse(app));
    ASSERT_TRUE(inUse(frames));
    ASSERT_EQ(body(get("/left/5?" + frames)), "index " + frames + " 5");
    const std::string otherSite[] = {plainHost, plainHost + "Referer: http://evil.example/\r\n",
                                     plainHost + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n"};
    for (const int burst : {13, 100}) {
        for (int i = 0; i < burst; ++i) {
            const std::string& headers = otherSite[static_cast<std::size_t>(i) % std::size(otherSite)];
            EXPECT_TRUE(replyHolds(exchange("GET /st HTTP/1.1\r\n" + headers + "\r\n", "127.0.0.2"), "left/?"));
            EXPECT_EQ(body(exchange("GET /left/7 HTTP/1.1\r\n" + headers + "\r\n", "127.0.0.2")), "index 0 5");
        }
        EXPECT_TRUE(inUse(app)) << burst;
        EXPECT_TRUE(inUse(frames)) << burst;
        EXPECT_EQ(body(get("/left/")), "index 0 5") << burst;
    }
    // With the proof, the group changes.
    EXPECT_EQ(body(exchange("GET /left/7 HTTP/1.1\r\n" + plainHost + "Referer: http://127.0.0.1:" +
                            std::to_string(port_) + "/st\r\n\r\n")),
              "index 0 7");
}

// A refusal tells the visitor what happened and the way in, and the log
// once, without the rest of a path that may carry a typed key; a page that
// sends refused requests by the hundreds gets a few lines, then one a minute,
// and every refusal is in the log: as a line, in the count a later line
// carries, or in the count told when the server stops.
TEST_F(ServerFixture, ARefusalSaysWhyOnItsPageAndInTheLog)
{
    startServer();
    const std::string plainHost = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    const auto refusalLines = [this] {
        std::vector<std::string> lines;
        for (const std::string& w : host_.warningsSoFar())
            if (w.starts_with("Web request for ")) lines.push_back(w);
        return lines;
    };
    // No refusal is logged before this: the limiter has earned nothing yet.
    const auto start = std::chrono::steady_clock::now();
    const std::string page = exchange("GET /log/a<b>\"c HTTP/1.1\r\n" + plainHost + "\r\n", "127.0.0.2");
    EXPECT_TRUE(refusedForOrigin(page));
    EXPECT_TRUE(replyHolds(page, "\r\nX-Frame-Options: SAMEORIGIN\r\n"));
    EXPECT_TRUE(replyHolds(page, "<code>/log/a&lt;b&gt;&quot;c</code>"));
    EXPECT_FALSE(replyHolds(page, "<b>"));
    for (const char* way : {"link inside the interface", "https", "loopback", "<a href=\"/\">"})
        EXPECT_TRUE(replyHolds(page, way)) << way;
    const std::string rebound =
        exchange("GET /json-1/%7B%225350%22:%22SECRETKEY%22%7D HTTP/1.1\r\nHost: evil.example\r\n\r\n", "127.0.0.3");
    EXPECT_TRUE(refusedForOrigin(rebound));
    EXPECT_TRUE(replyHolds(rebound, "not its own"));

    std::vector<std::string> lines = refusalLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Web request for \"/log/\" from 127.0.0.2 refused: it came without proof of the interface's own "
                        "origin");
    EXPECT_EQ(lines[1], "Web request for \"/json\" from 127.0.0.3 refused: its Host is a name that is not this server's");

    constexpr int kRefusals = 300;
    for (int i = 2; i < kRefusals; ++i) exchange("GET /update-1/ HTTP/1.1\r\n" + plainHost + "\r\n");
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - start);
    lines = refusalLines();
    EXPECT_GE(lines.size(), 5u) << "a burst of lines first";
    EXPECT_LE(lines.size(), 5u + static_cast<std::size_t>(minutes.count()) + 1u);

    server_.reset();
    const std::string told = "repeats of this message were held back: Web request for \"/update\" from 127.0.0.1 refused";
    const auto toldLine = [&] {
        for (const std::string& w : host_.warningsSoFar())
            if (w.find(told) != std::string::npos) return w;
        return std::string();
    };
    for (int i = 0; i < 200 && toldLine().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(toldLine().empty()) << "the count held back at the stop is told";
    int64_t counted = static_cast<int64_t>(refusalLines().size()) + std::stoll(toldLine());
    for (const std::string& line : refusalLines())
        if (const std::size_t open = line.rfind(" ("); open != std::string::npos && line.ends_with("held back before it)"))
            counted += std::stoll(line.substr(open + 2));
    EXPECT_EQ(counted, kRefusals);
}

TEST_F(ServerFixture, AutosaveComesAfterTheLastChangeOnly)
{
    const auto delay = std::chrono::milliseconds(1000);
    startServer(delay);
    // Each change starts the delay anew, so nothing is saved while the changes
    // come closer than the delay, and one save follows the last. The clock
    // read before one change and after the next bounds the pause between them
    // from above: a loaded machine may stretch a pause past the delay, and
    // then a save in between is right.
    auto longestPause = std::chrono::steady_clock::duration::zero();
    auto previousBefore = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto before = std::chrono::steady_clock::now();
        server_->markSettingsDirty();
        if (i > 0) longestPause = std::max(longestPause, std::chrono::steady_clock::now() - previousBefore);
        previousBefore = before;
    }
    for (int i = 0; i < 3000 && (host_.saves == 0 || server_->settingsDirty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(server_->settingsDirty());
    if (longestPause < delay) {
        EXPECT_EQ(host_.saves, 1) << "one save, after the last change";
    } else {
        EXPECT_GE(host_.saves, 1);
    }
}

// A full disk or a read-only folder: the change stays pending and is saved
// by the first save that works.
TEST_F(ServerFixture, FailedAutosaveIsTriedAgainUntilASaveWorks)
{
    host_.failingSaves = 2;
    startServer(std::chrono::milliseconds(100));
    server_->markSettingsDirty();
    for (int i = 0; i < 1000 && host_.saves < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host_.saves, 3);
    EXPECT_FALSE(server_->settingsDirty());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(host_.saves, 3) << "nothing more once a save worked";

    // A save that fails until the stop leaves the change for the stop to save.
    host_.failingSaves = 1000;
    server_->markSettingsDirty();
    for (int i = 0; i < 1000 && host_.saves < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server_->stop();
    EXPECT_TRUE(server_->settingsDirty());
}

TEST_F(ServerFixture, StopJoinsEveryThreadAndClosesEverySocket)
{
    // A first thread brings up whatever helper threads a sanitizer runtime keeps.
    std::thread([] {}).join();
    const int threadsBefore = entriesIn("/proc/self/task");
    const int descriptorsBefore = entriesIn("/proc/self/fd");
    startServer();
    const int idle = connectTo();
    const int ws = connectTo();
    const std::string upgrade = "GET / HTTP/1.1\r\n" + ownOriginLines() + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ::send(ws, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
    char head[171];
    EXPECT_EQ(::recv(ws, head, sizeof head, MSG_WAITALL), 171);
    const auto start = std::chrono::steady_clock::now();
    server_->stop();
    // The server gives each busy worker a second in turn; this catches a stop
    // that waits out the 30 s idle limit of a connection instead.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_EQ(settledEntriesIn("/proc/self/task", threadsBefore), threadsBefore);
    EXPECT_EQ(readAll(ws), std::string("\x88\x00", 2));
    ::close(idle);
    ::close(ws);
    EXPECT_EQ(settledEntriesIn("/proc/self/fd", descriptorsBefore), descriptorsBefore);
}

// Every file served from disk gives its descriptor back: read whole, empty,
// in chunks, left by its reader halfway, and a log page.
TEST_F(ServerFixture, ServedDiskFilesLeaveNoDescriptorOpen)
{
    writeFile("chunks.css", std::string(100u << 10, 'x'));
    writeFile("large.css", std::string(8u << 20, 'x'));
    writeFile(host_.logFolderPath + "/tarvocom_2026-12-01_10-00-00.log", kLogLines);
    startServer();
    const int descriptorsBefore = entriesIn("/proc/self/fd");
    for (int round = 0; round < 10; ++round) {
        for (const char* path : {"/html/sub/index.html", "/html/empty.css", "/orvaneimages/a.png", "/html/chunks.css",
                                 "/log/tarvocom_2026-12-01_10-00-00.log"})
            EXPECT_TRUE(replyStartsWith(get(path), "HTTP/1.0 200 OK\r\n")) << path;
        const int s = connectTo("127.0.0.1", 4096);
        const std::string request = asPlainClient("GET /html/large.css HTTP/1.0\r\n\r\n");
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char first[100];
        EXPECT_GT(::recv(s, first, sizeof first, 0), 0);
        ::close(s);
    }
    EXPECT_EQ(settledEntriesIn("/proc/self/fd", descriptorsBefore), descriptorsBefore);
}

TEST_F(ServerFixture, RunnerFollowsTheSwitchAndThePort)
{
    // Every server built warns once that the whitelist "/0" admits everyone.
    const auto serversBuilt = [this] {
        return std::ranges::count(host_.warningsSoFar(), std::string("Web interface whitelist admits every address"));
    };
    WebServerRunner runner(host_, &handlers_);
    runner.apply(false, HttpServer::kAnyFreePort);
    EXPECT_EQ(runner.server(), nullptr);
    runner.apply(true, HttpServer::kAnyFreePort);
    ASSERT_NE(runner.server(), nullptr);
    port_ = runner.server()->waitForListeningPort(std::chrono::seconds(60));
    ASSERT_NE(port_, 0);
    runner.apply(true, HttpServer::kAnyFreePort);
    EXPECT_EQ(serversBuilt(), 1);
    // Another port, here the one the first server picked: a new server, which
    // listens on it once the first has closed it.
    runner.apply(true, port_);
    EXPECT_EQ(serversBuilt(), 2);
    ASSERT_NE(runner.server(), nullptr);
    EXPECT_EQ(runner.server()->waitForListeningPort(std::chrono::seconds(60)), port_);
    EXPECT_EQ(get("/log"), "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n");
    // A change the server acknowledged is still marked after the server ended.
    runner.server()->markSettingsDirty();
    runner.apply(false, port_);
    EXPECT_EQ(runner.server(), nullptr);
    EXPECT_TRUE(runner.takeSettingsDirty());
    EXPECT_FALSE(runner.takeSettingsDirty());
}

TEST_F(ServerFixture, FilesGoOutWhileTheServerMutexIsHeldAndSessionRoutesGiveUpAfterTwoSeconds)
{
    startServer();
    std::lock_guard hold(server_->requestMutex());
    EXPECT_EQ(get("/"), kAppIndex);
    const auto start = std::chrono::steady_clock::now();
    const std::string busy = get("/st");
    EXPECT_EQ(busy, "HTTP/1.0 500 SERVER ERROR\r\nContent-Type: text/html\r\n\r\n" + busyPage(kServerError));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    // A screen reader reads the busy page in its language.
    EXPECT_NE(busy.find("<html lang=\"en\">"), std::string::npos);
}

// A handler that throws ends its own connection only: the server mutex it
// held is free again, so the next request is served, not refused after the
// mutex's wait.
TEST_F(ServerFixture, AHandlerThatThrowsGivesTheServerMutexBack)
{
    startServer();
    EXPECT_EQ(get("/json-1/throw"), "");
    const std::vector<std::string> warnings = host_.warningsSoFar();
    EXPECT_NE(std::ranges::find(warnings, "Web request failed: out of memory"), warnings.end());
    EXPECT_EQ(get("/update-1/"), std::string("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n\x1d\0", 61));
    EXPECT_EQ(server_->requestMutex().waitingRequests(), 0u);
}

// A request whose turn at the server mutex comes after the stop began is not
// built: the stop does not wait out the heavy requests in hand, and the
// request gets no reply, its connection reset by its worker, whether its turn
// comes before the stop's grace time has passed or after, on a loaded machine.
TEST_F(ServerFixture, ARequestWhoseTurnComesAfterTheStopBeganIsReset)
{
    startServer();
    ServerMutex& mutex = server_->requestMutex();
    mutex.lock();
    const int s = connectTo("127.0.0.2");
    const std::string request = asPlainClient("GET /update-1/ HTTP/1.0\r\n\r\n");
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(mutex.awaitWaitingRequests(1, std::chrono::minutes(1)));
    std::thread stopping([this] { server_->stop(); });
    while (!server_->stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mutex.unlock();
    stopping.join();
    const auto [received, orderly] = readToEnd(s);
    ::close(s);
    EXPECT_TRUE(replyCheck(received.empty(), received));
    EXPECT_FALSE(orderly) << "an orderly close would make the empty reply look whole";
    EXPECT_EQ(handlers_.updatesBuilt, 0);
}
