#include "server_fixture.h"

#include "web/server/server_limits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using server_limits::kFrameConnections;
using server_limits::kFrameConnectionsPerAddress;
using server_limits::kPendingConnections;
using server_limits::kWaitingPerAddress;

namespace {

// Guards against a server that never answers; they lie below the 30 s after
// which a held worker's connection times out, so a request that waits for
// one fails.
constexpr int kAnswerGuardSeconds = 15;

const std::string kWholeRequest = "GET / HTTP/1.0\r\n\r\n";
const std::string kUnfinishedHead = "GET / HTTP/1.0\r\n";

std::string addressNumber(int n)
{
    return "127.0.0." + std::to_string(n);
}

} // namespace

class ConnectionLimitsTest : public ServerFixture {
protected:
    // Opens a frame connection, a WebSocket or a raw-frame one, and tells
    // whether the server keeps it: a kept raw-frame connection answers a
    // frame, a refused one gets a close frame.
    bool openFrameConnection(int s, bool webSocket)
    {
        const std::string opening = webSocket ? "GET /websocket/ HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\nUpgrade: websocket\r\n"
                                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
                                              : "GET FAKEWEBSOCKET HTTP/1.0\r\n" + ownOriginLines() + "\r\n" +
                                                    std::string("\x81\x00\x00\x00\x00\x00/json-1\0", 14);
        ::send(s, opening.data(), opening.size(), MSG_NOSIGNAL);
        const timeval guard{kAnswerGuardSeconds, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        const std::string kept = webSocket ? "HTTP/1.1 101" : "{ ";
        const std::string refused = webSocket ? "HTTP/1.0 503" : std::string("\x88\x00", 2);
        std::string start(kept.size(), '\0');
        const ssize_t got = ::recv(s, start.data(), start.size(), MSG_WAITALL);
        start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_TRUE(start == kept || start.starts_with(refused)) << start;
        return start == kept;
    }
};

// Frame connections hold their workers for as long as they are open: one
// address gets only its share, all of them no more than leaves the page-load
// workers free, and page loads from every address are answered meanwhile.
TEST_F(ConnectionLimitsTest, FrameConnectionsNeverTakeThePageLoadWorkers)
{
    for (const int addresses : {1, 4}) {
        startServer();
        std::vector<int> frames;
        int kept = 0;
        for (int i = 0; i < HttpServer::kWorkers; ++i) {
            frames.push_back(connectTo(addressNumber(10 + i % addresses).c_str()));
            kept += openFrameConnection(frames.back(), i % 2 == 0) ? 1 : 0;
        }
        EXPECT_EQ(kept, std::min(kFrameConnections, kFrameConnectionsPerAddress * addresses)) << addresses;
        for (const char* from : {"127.0.0.10", "127.0.0.1"})
            EXPECT_EQ(exchange(kWholeRequest, from, kAnswerGuardSeconds), kAppIndexReply) << addresses << " " << from;
        server_->stop();
        for (int s : frames) ::close(s);
    }
}

// Everyone behind one NAT or proxy shares an address: a burst of whole
// requests from it queues, and no connection is closed unanswered.
TEST_F(ConnectionLimitsTest, ASustainedBurstFromOneAddressIsAnsweredInFull)
{
    startServer();
    constexpr int kClients = 64;
    constexpr int kRequestsEach = 12;
    for (const char* closing : {"", "Connection: close\r\n"}) {
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(closing) + "\r\n";
        std::atomic<int> unanswered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                for (int i = 0; i < kRequestsEach; ++i)
                    if (exchange(request, "127.0.0.2") != kAppIndexReply) ++unanswered;
            });
        for (std::thread& client : clients) client.join();
        EXPECT_EQ(unanswered, 0) << closing;
    }
}

// More silent connections than the table holds: the listener closes them,
// and a request behind them, from the same address or another, is answered.
TEST_F(ConnectionLimitsTest, SilentConnectionsBeyondTheTableAreClosed)
{
    startServer();
    std::vector<int> silent;
    for (int i = 0; i < kPendingConnections + 36; ++i) silent.push_back(connectTo("127.0.0.2"));
    for (const char* from : {"127.0.0.1", "127.0.0.2"})
        EXPECT_EQ(exchange(kWholeRequest, from, kAnswerGuardSeconds), kAppIndexReply) << from;
    for (int s : silent) {
        if (!HasFailure()) {
            EXPECT_EQ(readToEnd(s, kAnswerGuardSeconds), std::make_pair(std::string(), true));
        }
        ::close(s);
    }
}

// Unfinished heads hold their workers until the head time is up: one address
// gets no more of them than its cap, counting those already in a worker, and
// its surplus connections are closed.
TEST_F(ConnectionLimitsTest, SlowHeadsOfOneAddressGetOnlyItsShareOfTheWorkers)
{
    startServer();
    std::vector<int> slow;
    for (int i = 0; i < HttpServer::kWorkers + 10; ++i) {
        slow.push_back(connectTo("127.0.0.2"));
        ::send(slow.back(), kUnfinishedHead.data(), kUnfinishedHead.size(), MSG_NOSIGNAL);
    }
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    int served = 0;
    for (int s : slow) {
        served += readAll(s) == kAppIndexReply ? 1 : 0;
        ::close(s);
    }
    EXPECT_GE(served, 1);
    EXPECT_LE(served, kWaitingPerAddress);
}

// The listener closes a refused connection only once the peer is done, so
// the refusal page is never reset away by the request it did not read.
TEST_F(ConnectionLimitsTest, ARefusedPeerThatSentFirstGetsThePageAndAnOrderlyClose)
{
    host_.setWhitelist("127.0.0.16/28");
    startServer();
    // Silent admitted connections fill the table, and more wait behind them,
    // so the refused peer's request is in before its connection is taken.
    std::vector<int> silent;
    for (int i = 0; i < kPendingConnections + kWaitingPerAddress; ++i)
        silent.push_back(connectTo(addressNumber(16 + i / kWaitingPerAddress).c_str()));
    const int refused = connectTo("127.0.0.2");
    ::send(refused, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    for (int s : silent) ::close(s);
    const auto [page, orderly] = readToEnd(refused);
    ::close(refused);
    EXPECT_TRUE(page.ends_with("<b>Your IP address is: 127.0.0.2</b><BR/></BODY></HTML>\r\n\r\n")) << page;
    EXPECT_TRUE(orderly) << "the connection was reset";
}

// Bytes a peer sends once its reply is under way are read and dropped: the
// close that follows must not reset away the reply bytes still queued.
TEST_F(ConnectionLimitsTest, LateBytesFromThePeerDoNotCutTheReplyShort)
{
    writeFile("big.css", std::string(256 << 10, 'x'));
    startServer();
    const int s = connectTo("127.0.0.1", 4096);
    const std::string request = "GET /html/big.css HTTP/1.0\r\n\r\n";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    char first[100];
    const ssize_t got = ::recv(s, first, sizeof first, 0);
    ASSERT_GT(got, 0);
    ::send(s, "late", 4, MSG_NOSIGNAL);
    // Gives the server the time to end the connection before the reply is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [rest, orderly] = readToEnd(s);
    ::close(s);
    EXPECT_EQ(static_cast<std::size_t>(got) + rest.size(), (256u << 10) + 73u);
    EXPECT_TRUE(orderly) << "the connection was reset";
}
