#include "server_fixture.h"

#include "web/server/request_head.h"
#include "web/server/server_limits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using server_limits::kFrameConnections;
using server_limits::kFrameConnectionsPerAddress;
using server_limits::kHeadTime;
using server_limits::kPendingConnections;
using server_limits::kSilentGrace;
using server_limits::kWaitingPerAddress;
using server_limits::kWorkersPerAddress;

namespace {

// Guards against a server that never answers; they lie below the 30 s after
// which a held worker's connection times out, so a request that waits for
// one fails.
constexpr int kAnswerGuardSeconds = 15;

const std::string kWholeRequest = "GET / HTTP/1.0\r\n\r\n";
const std::string kUnfinishedHead = "GET / HTTP/1.0\r\n";
// A reply larger than the socket buffers the kernel grows on loopback (the
// send buffer up to 4 MB by default): a reader that takes nothing of it holds
// the worker that sends it.
const std::string kBigFileRequest = "GET /html/big.css HTTP/1.0\r\n\r\n";
constexpr std::size_t kBigFileSize = 8u << 20;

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

    // Waits until n of the readers have the first bytes of their replies:
    // n workers are sending to them.
    static int waitUntilReplying(std::vector<pollfd>& readers, int n)
    {
        int replying = 0;
        while (replying < n && ::poll(readers.data(), readers.size(), kAnswerGuardSeconds * 1000) > 0)
            replying = static_cast<int>(std::ranges::count_if(readers, [](const pollfd& p) { return p.revents != 0; }));
        return replying;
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

// One address attacks with readers that take nothing of a reply larger than
// the socket buffers, twenty others with heads that stop after the request
// line: the attackers get no more than their address's share of the workers,
// the half heads none, and a page load from another address is answered
// well before the half heads' time is up.
TEST_F(ConnectionLimitsTest, AttackersLeaveAWorkerForAnotherAddressesPageLoad)
{
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    std::vector<int> halfHeads;
    for (int a = 0; a < 20; ++a)
        for (int i = 0; i < kWaitingPerAddress; ++i) {
            halfHeads.push_back(connectTo(addressNumber(30 + a).c_str()));
            ::send(halfHeads.back(), kUnfinishedHead.data(), kUnfinishedHead.size(), MSG_NOSIGNAL);
        }
    std::vector<pollfd> attackers;
    for (int i = 0; i < 40; ++i) {
        attackers.push_back({connectTo("127.0.0.2", 4096), POLLIN, 0});
        ::send(attackers.back().fd, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    }
    // Waits until the attackers hold every worker they may get.
    int replying = waitUntilReplying(attackers, kWorkersPerAddress);
    // Below the head time, after which the half heads are gone anyway.
    constexpr int kPageLoadGuardSeconds = std::chrono::seconds(kHeadTime).count() - 1;
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kPageLoadGuardSeconds), kAppIndexReply);
    ::poll(attackers.data(), attackers.size(), 0);
    replying = static_cast<int>(std::ranges::count_if(attackers, [](const pollfd& p) { return p.revents != 0; }));
    EXPECT_EQ(replying, kWorkersPerAddress);
    for (const pollfd& attacker : attackers) ::close(attacker.fd);
    // An unfinished head is never served: it is closed unanswered.
    for (int s : halfHeads) {
        if (!HasFailure()) {
            EXPECT_EQ(readAll(s, kAnswerGuardSeconds), "");
        }
        ::close(s);
    }
}

// A head that ends with two LFs is whole at once.
TEST_F(ConnectionLimitsTest, AHeadEndingInTwoLineFeedsIsServedAtOnce)
{
    startServer();
    const int s = connectTo();
    const std::string request = "GET / HTTP/1.0\n\n";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readAll(s, std::chrono::seconds(kHeadTime).count() - 1), kAppIndexReply);
    ::close(s);
}

// A head that reaches the limit without its end has lost the headers after
// the cut, which may be the ones that refuse it: it gets 431, never the page.
TEST_F(ConnectionLimitsTest, AHeadCutAtTheLimitGets431)
{
    startServer();
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/objects.js?-1&" + std::string(33000, 'A');
    const std::string reply = curl("-H 'Sec-Fetch-Site: cross-site' -H 'Origin: http://evil.example' '" + url + "'");
    EXPECT_TRUE(reply.starts_with("HTTP/1.0 431 ")) << reply.substr(0, 200);
    // At the limit exactly: a head that ends with its last byte is served,
    // one a byte longer is cut one byte short of its end.
    const std::string tail = " HTTP/1.0\r\n" + ownOriginLines() + "\r\n";
    const std::string fits = "GET /?" + std::string(request_head::kHeadLimit - 6 - tail.size(), 'A') + tail;
    EXPECT_EQ(exchange(fits).substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_TRUE(exchange("GET /?A" + fits.substr(6)).starts_with("HTTP/1.0 431 "));
}

// A frame connection gives its slot back when it ends: one address opens
// its share of them, closes them, and opens as many again on other workers
// (slow readers from another address hold the first ones).
TEST_F(ConnectionLimitsTest, AnEndedFrameConnectionGivesItsSlotBack)
{
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    std::vector<int> frames;
    for (int i = 0; i < kFrameConnectionsPerAddress; ++i) {
        frames.push_back(connectTo("127.0.0.2"));
        EXPECT_TRUE(openFrameConnection(frames.back(), false)) << i;
    }
    for (int s : frames) {
        // The server ends the connection once its peer has: then the slot is free.
        ::shutdown(s, SHUT_WR);
        readAll(s, kAnswerGuardSeconds);
        ::close(s);
    }
    std::vector<pollfd> readers;
    for (int i = 0; i < kFrameConnectionsPerAddress; ++i) {
        readers.push_back({connectTo("127.0.0.3", 4096), POLLIN, 0});
        ::send(readers.back().fd, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    }
    waitUntilReplying(readers, kFrameConnectionsPerAddress);
    for (int i = 0; i < kFrameConnectionsPerAddress; ++i) {
        const int s = connectTo("127.0.0.2");
        EXPECT_TRUE(openFrameConnection(s, false)) << i;
        ::close(s);
    }
    for (const pollfd& reader : readers) ::close(reader.fd);
}

// Whole heads that wait for a worker longer than the grace time are never
// taken for silent connections: each is answered once a worker is free.
TEST_F(ConnectionLimitsTest, WholeHeadsWaitingForAWorkerAreNeverClosed)
{
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    std::vector<pollfd> readers;
    for (int i = 0; i < kWorkersPerAddress; ++i) {
        readers.push_back({connectTo("127.0.0.2", 4096), POLLIN, 0});
        ::send(readers.back().fd, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    }
    ASSERT_EQ(waitUntilReplying(readers, kWorkersPerAddress), kWorkersPerAddress);
    std::vector<int> queued;
    for (int i = 0; i < kWaitingPerAddress + 4; ++i) {
        queued.push_back(connectTo("127.0.0.2"));
        ::send(queued.back(), kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(kSilentGrace + std::chrono::milliseconds(500));
    for (const pollfd& reader : readers) ::close(reader.fd);
    for (int s : queued) {
        EXPECT_EQ(readAll(s, kAnswerGuardSeconds), kAppIndexReply);
        ::close(s);
    }
}

// A reply built under the server mutex goes out once the mutex is free: a
// reader that takes none of it holds no other request that needs the mutex.
TEST_F(ConnectionLimitsTest, AReaderThatTakesNothingDoesNotHoldTheServerMutex)
{
    startServer();
    std::vector<pollfd> reader{{connectTo("127.0.0.2", 4096), POLLIN, 0}};
    const std::string request = "GET /objects.js?padded HTTP/1.0\r\n\r\n";
    ::send(reader[0].fd, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_EQ(waitUntilReplying(reader, 1), 1);
    EXPECT_TRUE(exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.1", kAnswerGuardSeconds).starts_with("HTTP/1.0 200 OK"));
    ::close(reader[0].fd);
}

// A burst from one address whose heads come a moment after the connections
// is answered in full: none is taken for a silent one before the grace time.
TEST_F(ConnectionLimitsTest, HeadsAMomentLateInABurstAreAnswered)
{
    startServer();
    std::vector<int> burst;
    for (int i = 0; i < 2 * kWaitingPerAddress; ++i) burst.push_back(connectTo("127.0.0.2"));
    // Long enough for the listener to look at them, short of the grace time.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSilentGrace) / 2);
    for (int s : burst) ::send(s, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    for (int s : burst) {
        EXPECT_EQ(readAll(s, kAnswerGuardSeconds), kAppIndexReply);
        ::close(s);
    }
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
