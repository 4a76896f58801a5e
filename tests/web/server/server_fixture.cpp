/*
 * Runs a real HTTP server on loopback and talks to it over plain sockets or curl. SetUp lays out a
 * temporary folder tree and points host_ at it; a test then adjusts host_ and handlers_ and calls
 * startServer, which fills port_. The client helpers connect to port_, so they work only after
 * that. The server calls back into TestHost for settings and warnings and into TestHandlers for
 * replies, while the test thread reads what they recorded, hence the mutexes and atomics. TearDown
 * stops the server before it removes the folders.
 */
#include "server_fixture.h"

#include "logging/log_sink.h"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Only a guard against a server that never listens.
constexpr auto kListenWithin = std::chrono::seconds(60);

const unsigned char kIndex[] = "<html>app</html>";
const unsigned char kStyles[] = "body{}";
const unsigned char kMainJs[] = "var main;";
// The hex escape ends at P, which is no hex digit, so the file is four bytes: 0x89, P, N, G.
const unsigned char kPng[] = "\x89PNG";
const unsigned char kIcon[] = "ICON";
const unsigned char kWhiteCopy[] = "<html>built-in white</html>";

// sizeof also counts the literal's closing zero, so one is taken off: "body{}" is an array of 7
// bytes and a file of 6.
const EmbeddedFile kWebAppFiles[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"css/styles.css", kStyles, sizeof kStyles - 1},
};
const EmbeddedFile kLegacyFiles[] = {
    {"main.js", kMainJs, sizeof kMainJs - 1},
    {"kavel_audio.png", kPng, sizeof kPng - 1},
    {"favicon.ico", kIcon, sizeof kIcon - 1},
};
// The text differs from the white.html that SetUp writes to disk, so a reply shows which of the
// two was served.
const EmbeddedFile kDiskCopies[] = {
    {"Orvane/white.html", kWhiteCopy, sizeof kWhiteCopy - 1},
};
const EmbeddedFileTable kWebAppTable{kWebAppFiles};
const EmbeddedFileTable kDiskCopyTable{kDiskCopies};
const EmbeddedFileTable kLegacyTable{kLegacyFiles};

} // namespace

ParamTree* TestHost::attachedParamTree()
{
    // Never dereferenced by the server: it only tells that the application is attached.
    static char attached;
    // Being static, the object gives a non-null address that stays the same from call to call.
    return reinterpret_cast<ParamTree*>(&attached);
}

std::string TestHost::whitelistText()
{
    // settingsLock is taken before mutex_, here and in tryWhitelistText; keep that order. This
    // call waits for as long as a test holds settingsLock.
    const std::lock_guard settings(settingsLock);
    ++whitelistReads;
    std::lock_guard lock(mutex_);
    return whitelist_;
}

// Never waits for settingsLock: nullopt means "not readable now", which differs from an empty
// whitelist. The thread that holds settingsLock must not call this, since try_lock on a std::mutex
// its caller already owns is undefined.
std::optional<std::string> TestHost::tryWhitelistText()
{
    const std::unique_lock settings(settingsLock, std::try_to_lock);
    if (!settings) {
        ++whitelistDeferrals;
        return std::nullopt;
    }
    ++whitelistReads;
    std::lock_guard lock(mutex_);
    return whitelist_;
}

void TestHost::setWhitelist(const std::string& text)
{
    // Only mutex_ is taken, so a test can change the text even while it holds settingsLock.
    std::lock_guard lock(mutex_);
    whitelist_ = text;
}

namespace {
// Hands the logger's lines to its host as warnings.
class WarningSink : public TarvoLogger::LogSink {
public:
    explicit WarningSink(TestHost& host) : LogSink(TarvoLogger::LogLevel::Debug), host_(host) {}
    bool wantsText() const override { return false; }
    void writeRecord(const TarvoLogger::LogRecord& record) override
    {
        std::string_view text(record.text);
        // Drops one line end, so that a logged line compares equal to the same text passed to
        // logWarning directly.
        if (text.ends_with('\n')) text.remove_suffix(1);
        host_.logWarning(std::string(text));
    }

private:
    TestHost& host_;
};
} // namespace

TestHost::TestHost()
{
    // All members are constructed by now, so a line that arrives through the sink finds mutex_ and
    // warnings_ ready. The sink is in place before the logger starts.
    logger_.addSink(std::make_shared<WarningSink>(*this));
    logger_.enable();
    logger_.start();
}

void TestHost::logWarning(const std::string& text)
{
    std::lock_guard lock(mutex_);
    warnings_.push_back(text);
}

// Returns a copy made under the lock, so a test can walk through it while the server adds more.
std::vector<std::string> TestHost::warningsSoFar()
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

void TestHandlers::writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot)
{
    request.reply.sendHeader("application/javascript; charset=ISO-8859-1", true);
    // Echoes what the server chose, so a test can read it back: session -1 in slot 29 gives "var
    // GUI_INDEX = -1; // slot 29".
    request.reply.sendText("var GUI_INDEX = " + std::to_string(sessionId) + "; // slot " +
                           std::to_string(clientSlot) + "\n");
    // A reply larger than the socket buffers, for a reader that takes none of it.
    if (std::string_view(request.path).ends_with("?-1padded"))
        request.reply.sendText("//" + std::string(kPaddedObjectsSize, 'x') + "\n");
}

void TestHandlers::serveUpdate(RouteRequest& request, int clientSlot)
{
    // In frame mode no HTTP head belongs before the payload. Otherwise the head is 59 bytes, and
    // with the 2 payload bytes the whole reply is 61.
    if (!request.frameMode)
        request.reply.sendText("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
    // The payload is written in place, inside the reply's own output buffer, and
    // sendWebSocketFrame gets a pointer into it.
    uint8_t* payload = request.reply.outputBuffer() + 36;
    payload[0] = static_cast<uint8_t>(clientSlot);
    payload[1] = 0;
    request.reply.sendWebSocketFrame(request.upgraded, payload, 2, true, 0);
    ++updatesBuilt;
}

void TestHandlers::serveJson(RouteRequest& request, int clientSlot)
{
    // Called before mutex_ is taken, so a hook may itself call jsonArrivals().
    if (jsonHook_) jsonHook_();
    {
        std::lock_guard lock(mutex_);
        jsonArrivals_.push_back(request.arrival);
    }
    // Thrown after the arrival is recorded but before any output, so the request counts as served
    // while its client receives nothing.
    if (std::string_view(request.path).ends_with("/throw")) throw std::runtime_error("out of memory");
    request.reply.resetOutput();
    request.reply.appendText(request.upgraded, "{ \"slot\": " + std::to_string(clientSlot) + " }\n");
    request.reply.flushOutput(request.upgraded, true);
}

std::vector<uint64_t> TestHandlers::jsonArrivals()
{
    std::lock_guard lock(mutex_);
    return jsonArrivals_;
}

void TestHandlers::sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup)
{
    // Sends the body only, session before group: "/left/5?7" ends in "index 7 5".
    request.reply.sendText("index " + std::to_string(sessionId) + " " + std::to_string(legacyGroup));
}

void TestHandlers::sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup)
{
    // The order is width, session, group: "/right/3,500?9" ends in "overview 500 9 3".
    request.reply.sendText("overview " + std::to_string(width) + " " + std::to_string(sessionId) + " " +
                           std::to_string(legacyGroup));
}

const EmbeddedFileTable& TestHandlers::webAppFiles() const
{
    return kWebAppTable;
}

const EmbeddedFileTable& TestHandlers::legacyFiles() const
{
    return kLegacyTable;
}

const EmbeddedFileTable& TestHandlers::diskFileCopies() const
{
    return kDiskCopyTable;
}

std::string printedReply(const std::string& reply)
{
    // Limits the reply bytes shown, not the printed length: an escaped byte can take four
    // characters. The size printed first is that of the whole reply.
    constexpr std::size_t kShown = 4096;
    std::string shown = "reply of " + std::to_string(reply.size()) + " bytes: \"";
    for (const char c : reply.substr(0, kShown)) {
        // Bytes outside printable ASCII become two hex digits. The masks with 15 drop the sign
        // bits that a negative char brings into the shift: 0x89 gives 8 and 9.
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '"' || c == '\\') shown += std::string("\\") + c;
        else if (c >= ' ' && c <= '~') shown += c;
        else shown += "\\x" + std::string{"0123456789abcdef"[(c >> 4) & 15], "0123456789abcdef"[c & 15]};
    }
    return shown + (reply.size() > kShown ? "\"..." : "\"");
}

::testing::AssertionResult replyCheck(bool holds, const std::string& reply)
{
    // The reply is attached to a success too, so a failing EXPECT_FALSE prints it as well.
    return (holds ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << printedReply(reply);
}

::testing::AssertionResult replyStartsWith(const std::string& reply, std::string_view start)
{
    return replyCheck(reply.starts_with(start), reply);
}

::testing::AssertionResult replyEndsWith(const std::string& reply, std::string_view end)
{
    return replyCheck(reply.ends_with(end), reply);
}

::testing::AssertionResult replyHolds(const std::string& reply, std::string_view part)
{
    return replyCheck(reply.find(part) != std::string::npos, reply);
}

// The count includes "." and "..", and for /proc/self/fd the descriptor opendir itself holds, so
// compare two counts rather than read one alone. A folder that cannot be opened gives 0.
int entriesIn(const char* folder)
{
    int n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

std::pair<std::string, bool> readToEnd(int socket, int timeoutSeconds)
{
    // The limit holds for each recv, not for the whole read: a peer that keeps sending now and
    // then is read on.
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(socket, chunk, sizeof chunk, 0)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    // recv returns 0 at an orderly close and -1 on a reset or timeout; the bytes received before
    // that are returned either way.
    return {out, n == 0};
}

std::string readAll(int socket, int timeoutSeconds)
{
    return readToEnd(socket, timeoutSeconds).first;
}

void ServerFixture::SetUp()
{
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
    std::string base = (std::filesystem::temp_directory_path() / "tarvo_web_XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    char previous[4096];
    previousFolder_ = ::getcwd(previous, sizeof previous);
    // The server's working folder is a subfolder, so that a file beside it is outside.
    folder_ = std::string(base) + "/work";
    ::mkdir(folder_.c_str(), 0700);
    // "/html/<name>" is <name> in the web folder.
    ::mkdir((folder_ + "/Orvane").c_str(), 0700);
    ::mkdir((folder_ + "/sub").c_str(), 0700);
    ::mkdir((folder_ + "/log").c_str(), 0700);
    ::mkdir((folder_ + "/orvaneimages").c_str(), 0700);
    writeFile(folder_ + "/Orvane/white.html", "<html><body bgcolor=#FFFFFF></body></html>");
    writeFile(folder_ + "/sub/index.html", "sub index");
    writeFile(folder_ + "/readme.txt", "text");
    writeFile(folder_ + "/empty.css", "");
    // Lies beside the working folder, so any reply holding its text has escaped the web folder, by
    // path or through link.html.
    writeFile(std::string(base) + "/secret.html", "SECRET");
    writeFile(folder_ + "/orvaneimages/a.png", std::string(2500, 'p'));
    ::symlink((std::string(base) + "/secret.html").c_str(), (folder_ + "/link.html").c_str());
    // From here on, relative names such as "big.css" in a test land in the web folder.
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    host_.logFolderPath = folder_ + "/log";
    host_.webFolders = {folder_};
}

void ServerFixture::TearDown()
{
    // A test may already have stopped the server or reset the pointer, so stop() can run a second
    // time here.
    if (server_) server_->stop();
    server_.reset();
    ASSERT_EQ(::chdir(previousFolder_.c_str()), 0);
    // The 5 is the length of "/work": cutting it off leaves the temporary folder, so files beside
    // the working folder go too. Renaming that subfolder in SetUp means changing this number.
    std::system(("rm -rf " + folder_.substr(0, folder_.size() - 5)).c_str());
}

void ServerFixture::startServer(std::chrono::milliseconds autoSaveDelay, std::chrono::seconds idleTime,
                                platform::MonotonicClock clock)
{
    // On a second start the new server is built before the assignment destroys the old one. Tests
    // that restart call stop() on the old one first.
    server_ = std::make_unique<HttpServer>(host_, HttpServer::kAnyFreePort, &handlers_, autoSaveDelay, idleTime,
                                           std::move(clock));
    port_ = server_->waitForListeningPort(kListenWithin);
    // A fatal assertion leaves only this function; the calling test runs on.
    ASSERT_NE(port_, 0) << "the server does not listen";
}

int ServerFixture::connectTo(const char* from, int receiveBuffer)
{
    const int s = boundSocket(from, receiveBuffer);
    // Returns at once both for a failed bind, where s is already -1, and for a connection made,
    // whose descriptor the caller must close. Only a failed connect goes on to the close below.
    if (s < 0 || connectBound(s)) return s;
    ::close(s);
    return -1;
}

int ServerFixture::boundSocket(const char* from, int receiveBuffer)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, because the window offered in the TCP handshake depends on it.
    if (receiveBuffer > 0) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool ServerFixture::connectBound(int s) const
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

std::string ServerFixture::ownOriginLines() const
{
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    // Ends after the Origin line without the blank line that closes a head; the caller supplies
    // that.
    return "Host: " + address + "\r\nOrigin: http://" + address + "\r\n";
}

std::string ServerFixture::asPlainClient(const std::string& bytes) const
{
    const std::size_t lineEnd = bytes.find("\r\n");
    const bool request = bytes.starts_with("GET ") || bytes.starts_with("POST ");
    // Case-sensitive and searched anywhere in the bytes, so "X-Forwarded-Host:" counts too. Text
    // that has been through here once is returned unchanged the second time.
    const bool ownHeaders = bytes.find("Host:") != std::string::npos || bytes.find("Origin:") != std::string::npos ||
                            bytes.find("Sec-Fetch-Site:") != std::string::npos;
    if (!request || ownHeaders || lineEnd == std::string::npos) return bytes;
    std::string withOrigin = bytes;
    // Goes in right after the request line: in "GET / HTTP/1.0\r\n\r\n" the line ends at 14, so
    // the headers start at 16 and the last "\r\n" still closes the head.
    withOrigin.insert(lineEnd + 2, ownOriginLines());
    return withOrigin;
}

std::string ServerFixture::exchange(const std::string& rawBytes, const char* from, int guardSeconds)
{
    const int s = connectTo(from);
    if (s < 0) return "<no connection>";
    // MSG_NOSIGNAL below makes a send to a peer that has already closed return an error instead of
    // ending the test process with SIGPIPE.
    const std::string bytes = asPlainClient(rawBytes);
    ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply = readAll(s, guardSeconds);
    ::close(s);
    return reply;
}

std::string ServerFixture::curl(const std::string& arguments)
{
    // Any header turns the Origin off, so a harmless "-H 'X: y'" is how a test sends a request
    // without one.
    const bool ownHeaders = arguments.find("-H ") != std::string::npos;
    const std::string origin = ownHeaders ? "" : "-H 'Origin: http://127.0.0.1:" + std::to_string(port_) + "' ";
    // The line is run by a shell, so arguments with spaces or special characters need their own
    // quotes.
    const std::string command = "curl -s -i --max-time 60 " + origin + arguments + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> chunk{};
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    ::pclose(pipe);
    return out;
}
