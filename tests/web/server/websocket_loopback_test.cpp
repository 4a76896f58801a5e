#include "server_fixture.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kRfcHandshake = "GET /chat HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\nUpgrade: websocket\r\n"
                                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 13\r\n\r\n";
const std::string kRfcReply = "HTTP/1.1 101 Web Socket Protocol Handshake\r\nContent-Type: application/json\r\n"
                              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

std::string maskedFrame(uint8_t first, const std::string& payload)
{
    std::string frame(1, static_cast<char>(first));
    const std::size_t n = payload.size();
    if (n < 126) {
        frame += static_cast<char>(0x80 | n);
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n & 0xFF);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(key, 4);
    for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

} // namespace

class WebSocketTest : public ServerFixture {
protected:
    // An upgraded connection, the handshake reply already read and checked.
    int upgradedConnection(int receiveBuffer = 0, const char* from = "127.0.0.1",
                           const std::string& handshake = kRfcHandshake)
    {
        const int s = connectTo(from, receiveBuffer);
        const timeval patience{60, 0}; // a hang guard
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::send(s, handshake.data(), handshake.size(), MSG_NOSIGNAL);
        std::string reply(kRfcReply.size(), '\0');
        EXPECT_EQ(::recv(s, reply.data(), reply.size(), MSG_WAITALL), static_cast<ssize_t>(reply.size()));
        EXPECT_EQ(reply, kRfcReply);
        return s;
    }

    std::string afterFrames(const std::vector<std::string>& frames)
    {
        const int s = upgradedConnection();
        for (const std::string& f : frames) ::send(s, f.data(), f.size(), MSG_NOSIGNAL);
        std::string rest = readAll(s);
        ::close(s);
        return rest;
    }
};

TEST_F(WebSocketTest, RfcExampleHandshakeGetsItsAcceptValue)
{
    startServer();
    EXPECT_EQ(afterFrames({maskedFrame(0x88, std::string("\x03\xe8", 2))}), std::string("\x88\x02\x03\xe8", 4));
}

TEST_F(WebSocketTest, RealClientMessagesPingAndClose)
{
    startServer();
    const std::string command = std::string(WEB_TEST_PYTHON) + " " + WEB_TEST_WS_CLIENT + " " + std::to_string(port_);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    EXPECT_EQ(out, "text 125 tag 0194 body Page not found\n"
                   "text 126 tag 0194 body Page not found\n"
                   "pong\n"
                   "update 00001d00\n"
                   "json { \"slot\": 29 }\n"
                   "closed 1000\n"
                   "text 65535 closed 1009\n"
                   "text 65536 closed 1009\n");
}

TEST_F(WebSocketTest, ControlFramesAndRefusedFrames)
{
    startServer();
    // A ping is answered with its payload; a pong is ignored; the connection stays.
    EXPECT_EQ(afterFrames({maskedFrame(0x89, "abc"), maskedFrame(0x8A, ""), maskedFrame(0x88, "")}),
              std::string("\x8a\x03" "abc" "\x88\x00", 7));
    // A control frame without FIN, a fragmented one, closes with 1002 and is not answered.
    for (const uint8_t first : {0x09, 0x0A, 0x08})
        EXPECT_EQ(afterFrames({maskedFrame(first, "abc")}), std::string("\x88\x02\x03\xea", 4)) << int{first};
    // A frame without a mask closes with 1002.
    EXPECT_EQ(afterFrames({std::string("\x81\x03" "abc", 5)}), std::string("\x88\x02\x03\xea", 4));
    // An announced length beyond the buffer closes with 1009 before anything is read.
    EXPECT_EQ(afterFrames({std::string("\x81\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10)}),
              std::string("\x88\x02\x03\xf1", 4));
    // A continuation (and reserved opcodes) closes without a status.
    EXPECT_EQ(afterFrames({maskedFrame(0x01, "abc"), maskedFrame(0x80, "x")}),
              std::string("\x82\x10\x01\x94Page not found\x88\x00", 20));
    EXPECT_EQ(afterFrames({maskedFrame(0x83, "x")}), std::string("\x88\x00", 2));
    // The peer dropping the connection in the middle of a frame.
    const int s = upgradedConnection();
    const std::string part = maskedFrame(0x81, "abcdef").substr(0, 5);
    ::send(s, part.data(), part.size(), MSG_NOSIGNAL);
    ::close(s);
    EXPECT_EQ(get("/"), kAppIndexReply);
}

// A request that waits too long for the server mutex gets its 500 as a
// frame, as every error reply on a WebSocket: the stream stays whole, and
// the next request on it is served once the mutex is free.
TEST_F(WebSocketTest, ARequestThatFindsTheServerMutexTakenGetsAFramedError)
{
    startServer();
    const int s = upgradedConnection();
    const std::string update = maskedFrame(0x82, "/update-1/");
    {
        std::lock_guard hold(server_->requestMutex());
        ::send(s, update.data(), update.size(), MSG_NOSIGNAL);
        const std::string framed500("\x82\x12\x01\xf4" "500 Server error\0", 20);
        std::string reply(framed500.size(), '\0');
        EXPECT_EQ(::recv(s, reply.data(), reply.size(), MSG_WAITALL), static_cast<ssize_t>(reply.size()));
        EXPECT_EQ(reply, framed500);
    }
    const std::string frames = update + maskedFrame(0x88, "");
    ::send(s, frames.data(), frames.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readAll(s), std::string("\x82\x04\x00\x00\x1d\x00\x88\x00", 8));
    ::close(s);
}

// A close with input still unread resets the connection, and the reset must not
// throw away reply bytes still queued for a client that takes them slowly.
TEST_F(WebSocketTest, TheWholeReplyArrivesWhenTheServerClosesWithInputUnread)
{
    writeFile("big.css", std::string(256 << 10, 'x'));
    startServer();
    const int s = upgradedConnection(4096);
    // A continuation frame is refused; its key and payload stay unread.
    const std::string frames = maskedFrame(0x82, "/html/big.css") + maskedFrame(0x80, "x");
    ::send(s, frames.data(), frames.size(), MSG_NOSIGNAL);
    const std::string rest = readAll(s);
    ::close(s);
    EXPECT_GT(rest.size(), 256u << 10);
    EXPECT_EQ(rest.substr(rest.size() - 2), std::string("\x88\x00", 2));
}

// Each browser session keeps its update socket, and so its worker, for as
// long as its page is open; a page loading meanwhile still gets every reply.
TEST_F(WebSocketTest, EverySessionsUpdateSocketStaysOpenWhileAPageLoads)
{
    startServer();
    std::vector<int> updateSockets;
    for (int i = 0; i < SessionTable::kEntries; ++i)
        updateSockets.push_back(upgradedConnection(0, ("127.0.0." + std::to_string(10 + i)).c_str()));
    constexpr int kBrowserConnections = 6;
    std::vector<int> pageLoad;
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    for (int i = 0; i < kBrowserConnections; ++i) {
        pageLoad.push_back(connectTo());
        ::send(pageLoad.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    for (int s : pageLoad) {
        EXPECT_EQ(readAll(s), kAppIndexReply);
        ::close(s);
    }
    const std::string update = maskedFrame(0x82, "/update-1/");
    for (int s : updateSockets) {
        ::send(s, update.data(), update.size(), MSG_NOSIGNAL);
        std::string reply(6, '\0');
        EXPECT_EQ(::recv(s, reply.data(), reply.size(), MSG_WAITALL), 6);
        EXPECT_EQ(reply, std::string("\x82\x04\x00\x00\x1d\x00", 6));
        ::close(s);
    }
}

// A WebSocket that says nothing (a browser's hidden tab) is asked with a
// ping once it has been silent for the idle time, from its handshake on and
// again between its frames, and kept for as long as it answers.
TEST_F(WebSocketTest, ASilentWebSocketIsPingedAndKeptWhileItAnswers)
{
    // Short for a test; a loaded machine still answers a ping well within it.
    constexpr std::chrono::seconds kIdle{2};
    startServer(HttpServer::kAutoSaveDelay, kIdle);
    const int s = upgradedConnection();
    const std::string pong = maskedFrame(0x8A, "");
    // The listener asks first, while no frame has come; then the worker
    // that the answer brought the connection to.
    for (int ping = 0; ping < 3; ++ping) {
        std::string frame(2, '\0');
        EXPECT_EQ(::recv(s, frame.data(), frame.size(), MSG_WAITALL), 2) << ping;
        ASSERT_EQ(frame, std::string("\x89\x00", 2)) << ping;
        ::send(s, pong.data(), pong.size(), MSG_NOSIGNAL);
    }
    const std::string update = maskedFrame(0x82, "/update-1/");
    ::send(s, update.data(), update.size(), MSG_NOSIGNAL);
    std::string reply(6, '\0');
    EXPECT_EQ(::recv(s, reply.data(), reply.size(), MSG_WAITALL), 6);
    EXPECT_EQ(reply, std::string("\x82\x04\x00\x00\x1d\x00", 6));
    ::close(s);
}

TEST_F(WebSocketTest, FramesAreRoutedLikeRequestLines)
{
    startServer();
    const std::string replies = afterFrames({maskedFrame(0x81, "/instance2/log"), maskedFrame(0x82, "/update-1/"),
                                             maskedFrame(0x81, ""), maskedFrame(0x88, "")});
    EXPECT_EQ(replies, std::string("HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n") +
                           std::string("\x82\x04\x00\x00\x1d\x00", 6) + std::string("\x82\x10\x01\x94Page not found", 18) +
                           std::string("\x88\x00", 2));
}

// Key actions are done in the order their requests arrived: each frame of a
// WebSocket is numbered as it comes, so a press sent after another
// connection's request is later than it, however early the WebSocket's
// first frame came.
TEST_F(WebSocketTest, EachFrameIsNumberedAsItArrives)
{
    startServer();
    const int s = upgradedConnection();
    const std::string request = maskedFrame(0x81, "/json-1/");
    const std::string reply = std::string("\x81\x0f{ \"slot\": 29 }\n", 17);
    const auto askOnTheWebSocket = [&] {
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        std::string got(reply.size(), '\0');
        EXPECT_EQ(::recv(s, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
        EXPECT_EQ(got, reply);
    };
    askOnTheWebSocket();
    EXPECT_TRUE(get("/json-1/").ends_with("{ \"slot\": 29 }\n"));
    askOnTheWebSocket();
    ::close(s);
    const std::vector<uint64_t> arrivals = handlers_.jsonArrivals();
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_LT(arrivals[0], arrivals[1]);
    EXPECT_LT(arrivals[1], arrivals[2]);
}

TEST_F(WebSocketTest, FakeWebSocketReadsFixedFramesAndRepliesRaw)
{
    startServer();
    const int s = connectTo();
    const std::string head = "GET FAKEWEBSOCKET HTTP/1.0\r\n" + ownOriginLines() + "\r\n";
    ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string frame = std::string("\x81\x00\x00\x00\x00\x00/json-1\0", 14);
    ::send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
    ::shutdown(s, SHUT_WR);
    // The frame may arrive with the head; the end of input then closes as for any frame connection.
    EXPECT_EQ(readAll(s), std::string("{ \"slot\": 29 }\n\x88\x00", 17));
    ::close(s);
}

TEST_F(WebSocketTest, CrossOriginHandshakeIsRefused)
{
    startServer();
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const std::string reply = exchange(head);
    EXPECT_TRUE(replyStartsWith(reply, "HTTP/1.0 403 FORBIDDEN\r\n"));
    EXPECT_TRUE(replyHolds(reply, "<h1>No access to this URL!</h1>"));
}

TEST_F(WebSocketTest, OnlyAKeyHeaderLineUpgrades)
{
    startServer();
    // The key's name in another header's value: a plain request, served and closed.
    for (const char* line : {"X-Note: Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
                             "Referer: http://127.0.0.1/?Sec-WebSocket-Key=dGhlIHNhbXBsZSBub25jZQ==\r\n"})
        EXPECT_EQ(exchange(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n") + line + "\r\n"), kAppIndexReply) << line;
    ::close(upgradedConnection(0, "127.0.0.1", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
}
