#include "server_fixture.h"

#include "platform/descriptor_limit.h"
#include "web/server/busy_page.h"
#include "web/server/refusal_page.h"
#include "web/server/request_head.h"
#include "web/server/server_limits.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using server_limits::kFrameConnections;
using server_limits::kFrameConnectionsPerAddress;
using server_limits::kHeadTime;
using server_limits::kMutexWait;
using server_limits::kSilentGrace;
using server_limits::kWaitingConnections;
using server_limits::kWaitingPerAddress;

namespace {

// Guards against a server that never answers; they lie below the 30 s after
// which a held worker's connection times out, so a request that waits for
// one fails.
constexpr int kAnswerGuardSeconds = 15;

const std::string kWholeRequest = "GET / HTTP/1.0\r\n\r\n";
const std::string kUnfinishedHead = "GET / HTTP/1.0\r\n";
// A reply larger than the socket buffers the kernel grows on loopback (the
// send buffer up to 4 MB by default): a reader that takes nothing of it keeps
// its connection until the reply's deadline.
const std::string kBigFileRequest = "GET /html/big.css HTTP/1.0\r\n\r\n";
constexpr std::size_t kBigFileSize = 8u << 20;

// The grace time the server documents for a head a moment late: the tests
// hold it to this figure, not to whatever the constant says.
constexpr std::chrono::milliseconds kDocumentedGrace{1000};

std::string addressNumber(int n)
{
    return "127.0.0." + std::to_string(n);
}

// Gives the listening socket on port a small send buffer, which the
// connections it accepts inherit: then the reader's window is nearly all
// the room a reply finds, as on a slow link.
void shrinkAcceptedSendBuffers(int port)
{
    for (int fd = 3; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_in bound{};
        socklen_t boundLength = sizeof bound;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0 || ntohs(bound.sin_port) != port)
            continue;
        const int size = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        return;
    }
    ADD_FAILURE() << "no listening socket on port " << port;
}

// Counts the connections the server closed, waiting until expected of them
// are or until the guard; a closed one is taken out of the list.
int waitForCloses(std::vector<int>& sockets, int expected, std::chrono::steady_clock::time_point guard)
{
    int closed = 0;
    while (closed < expected && std::chrono::steady_clock::now() < guard) {
        std::vector<pollfd> watched;
        for (int s : sockets) watched.push_back({s, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
        for (const pollfd& p : watched) {
            char byte = 0;
            if (p.revents == 0 || ::recv(p.fd, &byte, 1, MSG_DONTWAIT) != 0) continue;
            ::close(p.fd);
            std::erase(sockets, p.fd);
            ++closed;
        }
    }
    return closed;
}

} // namespace

class ConnectionLimitsTest : public ServerFixture {
protected:
    // Opens a frame connection, a WebSocket or a raw-frame one, and tells
    // whether the server keeps it. The raw-frame connection sends its first
    // frame with its head; the WebSocket sends a ping once it has the
    // handshake. A kept connection answers its frame, a refused one gets a
    // close frame, or a busy reply to its handshake.
    bool openFrameConnection(int s, bool webSocket)
    {
        const std::string opening = webSocket ? webSocketHandshake()
                                              : "GET FAKEWEBSOCKET HTTP/1.0\r\n" + ownOriginLines() + "\r\n" +
                                                    std::string("\x81\x00\x00\x00\x00\x00/json-1\0", 14);
        ::send(s, opening.data(), opening.size(), MSG_NOSIGNAL);
        const timeval guard{kAnswerGuardSeconds, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        if (webSocket) {
            const std::string head = readHttpHead(s);
            if (!head.starts_with("HTTP/1.1 101")) {
                EXPECT_TRUE(replyStartsWith(head, "HTTP/1.0 503"));
                return false;
            }
            return sendFirstPing(s);
        }
        return expectFrameAnswer(s, "{ ");
    }

    static std::string webSocketHandshake()
    {
        return "GET /websocket/ HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1"
               "\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    }

    // The head of a reply, read a byte at a time so that nothing after it is taken.
    static std::string readHttpHead(int s)
    {
        std::string head;
        char byte = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(s, &byte, 1, 0) == 1) head += byte;
        return head;
    }

    // Opens a WebSocket whose first frame, sent with the handshake, asks for path.
    int openWebSocketAsking(const char* from, const std::string& path, int receiveBuffer = 0)
    {
        const int s = connectTo(from, receiveBuffer);
        const std::string opening =
            webSocketHandshake() + std::string{'\x81', static_cast<char>(0x80 | path.size()), 0, 0, 0, 0} + path;
        ::send(s, opening.data(), opening.size(), MSG_NOSIGNAL);
        return s;
    }

    // Sends a request on a kept WebSocket and reads the start of its answer.
    static void askOnce(int s)
    {
        const std::string path = "/update-1/";
        const std::string request = std::string{'\x82', static_cast<char>(0x80 | path.size()), 0, 0, 0, 0} + path;
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer(6, '\0');
        EXPECT_EQ(::recv(s, answer.data(), answer.size(), MSG_WAITALL), 6);
        EXPECT_EQ(answer[0], '\x82');
    }

    // Opens a WebSocket that sends nothing after its handshake.
    int openSilentWebSocket(const char* from)
    {
        const int s = connectTo(from);
        const std::string opening = webSocketHandshake();
        ::send(s, opening.data(), opening.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(replyStartsWith(readHttpHead(s), "HTTP/1.1 101")) << from;
        return s;
    }

    // Sends a masked ping: a kept WebSocket answers it with a pong.
    static bool sendFirstPing(int s)
    {
        const std::string ping("\x89\x80\x00\x00\x00\x00", 6);
        ::send(s, ping.data(), ping.size(), MSG_NOSIGNAL);
        return expectFrameAnswer(s, std::string("\x8a\x00", 2));
    }

    // True when the connection answered with kept, false for a close frame.
    static bool expectFrameAnswer(int s, const std::string& kept)
    {
        const std::string refused("\x88\x00", 2);
        std::string start(kept.size(), '\0');
        const ssize_t got = ::recv(s, start.data(), start.size(), MSG_WAITALL);
        start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_TRUE(replyCheck(start == kept || start.starts_with(refused), start));
        return start == kept;
    }

    // Waits until n of the readers have the first bytes of their replies, or
    // until none more has any for the guard time; returns how many have.
    static int waitUntilReplying(const std::vector<pollfd>& readers, int n,
                                 std::chrono::seconds guard = std::chrono::seconds(kAnswerGuardSeconds))
    {
        int replying = 0;
        std::vector<pollfd> waiting = readers;
        const int guardMs = static_cast<int>(std::chrono::milliseconds(guard).count());
        while (replying < n && ::poll(waiting.data(), waiting.size(), guardMs) > 0)
            replying += static_cast<int>(std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; }));
        return replying;
    }

    // Connections the listener handed to a workers, and the workers handed
    // back, counted by the server's hooks once they are set.
    std::atomic<int> handOvers_{0};
    std::atomic<int> handedBack_{0};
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

// Many silent connections from one address: the listener closes them after
// the grace time, and a request behind them, from the same address or
// another, is answered.
TEST_F(ConnectionLimitsTest, SilentConnectionsFromOneAddressAreClosed)
{
    startServer();
    std::vector<int> silent;
    for (int i = 0; i < 160; ++i) silent.push_back(connectTo("127.0.0.2"));
    for (const char* from : {"127.0.0.1", "127.0.0.2"})
        EXPECT_EQ(exchange(kWholeRequest, from, kAnswerGuardSeconds), kAppIndexReply) << from;
    for (int s : silent) {
        if (!HasFailure()) {
            EXPECT_EQ(readToEnd(s, kAnswerGuardSeconds), std::make_pair(std::string(), true));
        }
        ::close(s);
    }
}

// Two addresses attack with readers that take nothing of a reply larger than
// the socket buffers, twenty others with heads that stop after the request
// line: every reader's reply is under way at once, far more of them than
// there are workers, and a page load from another address is answered
// while the readers still hold their connections, well before the half
// heads' time is up.
TEST_F(ConnectionLimitsTest, SlowReadersFromSeveralAddressesLeaveThePageLoadsAlone)
{
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    std::vector<int> halfHeads;
    for (int a = 0; a < 20; ++a)
        for (int i = 0; i < kWaitingPerAddress; ++i) {
            halfHeads.push_back(connectTo(addressNumber(30 + a).c_str()));
            ::send(halfHeads.back(), kUnfinishedHead.data(), kUnfinishedHead.size(), MSG_NOSIGNAL);
        }
    std::vector<pollfd> readers;
    for (int i = 0; i < 2 * HttpServer::kWorkers; ++i) {
        readers.push_back({connectTo(addressNumber(2 + i % 2).c_str(), 4096), POLLIN, 0});
        ::send(readers.back().fd, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    }
    EXPECT_EQ(waitUntilReplying(readers, static_cast<int>(readers.size())), static_cast<int>(readers.size()));
    // Below the head time, after which the half heads are gone anyway.
    constexpr int kPageLoadGuardSeconds = std::chrono::seconds(kHeadTime).count() - 1;
    for (const char* path : {"/", "/html/Orvane/white.html", "/objects.js"})
        EXPECT_TRUE(replyStartsWith(exchange("GET " + std::string(path) + " HTTP/1.0\r\n\r\n", "127.0.0.1",
                                             kPageLoadGuardSeconds),
                                    "HTTP/1.0 200 OK"))
            << path;
    // Each reader has taken a few kilobytes of its 8 MB: its connection is
    // still open, its reply still queued.
    for (const pollfd& reader : readers) {
        char some[65536];
        EXPECT_GT(::recv(reader.fd, some, sizeof some, MSG_DONTWAIT), 0);
        ::close(reader.fd);
    }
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
    EXPECT_TRUE(replyStartsWith(reply, "HTTP/1.0 431 "));
    // At the limit exactly: a head that ends with its last byte is served,
    // one a byte longer is cut one byte short of its end.
    const std::string tail = " HTTP/1.0\r\n" + ownOriginLines() + "\r\n";
    const std::string fits = "GET /?" + std::string(request_head::kHeadLimit - 6 - tail.size(), 'A') + tail;
    EXPECT_EQ(exchange(fits).substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_TRUE(replyStartsWith(exchange("GET /?A" + fits.substr(6)), "HTTP/1.0 431 "));
}

// A frame connection gives its slot back when it ends: one address opens
// its share of them, closes them, and opens as many again on other workers
// (frame connections from another address hold the first ones).
TEST_F(ConnectionLimitsTest, AnEndedFrameConnectionGivesItsSlotBack)
{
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
    std::vector<int> others;
    for (int i = 0; i < kFrameConnectionsPerAddress; ++i) {
        others.push_back(connectTo("127.0.0.3"));
        EXPECT_TRUE(openFrameConnection(others.back(), false)) << i;
    }
    for (int i = 0; i < kFrameConnectionsPerAddress; ++i) {
        const int s = connectTo("127.0.0.2");
        EXPECT_TRUE(openFrameConnection(s, false)) << i;
        ::close(s);
    }
    for (int s : others) ::close(s);
}

// WebSockets that upgrade and then say nothing, two from each of twenty
// addresses, wait in the listener's table: they hold no frame slot and no
// worker, so WebSockets that speak at once get every slot and pages are
// answered. A silent one that speaks at last is served when a slot is free,
// and told to close while none is and its address holds its share.
TEST_F(ConnectionLimitsTest, SilentWebSocketsHoldNoFrameSlot)
{
    startServer();
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) silent.push_back(openSilentWebSocket(addressNumber(20 + i % 20).c_str()));
    std::vector<int> speaking;
    int kept = 0;
    for (int i = 0; i < kFrameConnections; ++i) {
        speaking.push_back(connectTo(addressNumber(20 + i % 3).c_str()));
        kept += openFrameConnection(speaking.back(), true) ? 1 : 0;
    }
    EXPECT_EQ(kept, kFrameConnections);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    // Its address holds five of the thirteen.
    EXPECT_FALSE(sendFirstPing(silent[0]));
    // The server ends the connection once its peer has: then the slot is free.
    ::shutdown(speaking.back(), SHUT_WR);
    readAll(speaking.back(), kAnswerGuardSeconds);
    EXPECT_TRUE(sendFirstPing(silent[1]));
    for (int s : silent) ::close(s);
    for (int s : speaking) ::close(s);
}

// Whole heads that wait for a worker longer than the grace time are never
// taken for silent connections: each is answered once a worker is free.
// Every worker waits meanwhile for the server mutex, which the test holds.
TEST_F(ConnectionLimitsTest, WholeHeadsWaitingForAWorkerAreNeverClosed)
{
    startServer();
    std::vector<int> waitingForTheMutex;
    std::vector<int> queued;
    {
        std::lock_guard hold(server_->requestMutex());
        const std::string request = asPlainClient("GET /objects.js HTTP/1.0\r\n\r\n");
        for (int i = 0; i < HttpServer::kWorkers; ++i) {
            waitingForTheMutex.push_back(connectTo("127.0.0.3"));
            ::send(waitingForTheMutex.back(), request.data(), request.size(), MSG_NOSIGNAL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < kWaitingPerAddress + 4; ++i) {
            queued.push_back(connectTo("127.0.0.2"));
            ::send(queued.back(), kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
        }
        // Past the grace time, short of the mutex wait after which the
        // workers give up.
        static_assert(kDocumentedGrace + std::chrono::milliseconds(500) < kMutexWait);
        std::this_thread::sleep_for(kDocumentedGrace + std::chrono::milliseconds(300));
    }
    for (int s : queued) {
        EXPECT_EQ(readAll(s, kAnswerGuardSeconds), kAppIndexReply);
        ::close(s);
    }
    for (int s : waitingForTheMutex) ::close(s);
}

// A reply built under the server mutex goes out once the mutex is free: a
// reader of a WebSocket (which sends on its worker's thread) that takes none
// of it holds no other request that needs the mutex. The accepted
// connections' small send buffers leave the reply no room but the reader's
// window.
TEST_F(ConnectionLimitsTest, AReaderThatTakesNothingDoesNotHoldTheServerMutex)
{
    startServer();
    shrinkAcceptedSendBuffers(port_);
    const int reader = openWebSocketAsking("127.0.0.2", "/objects.js?-1padded", 4096);
    // Once bytes past the handshake's reply have come, the request has had
    // the mutex.
    int unread = 0;
    for (int i = 0; i < kAnswerGuardSeconds * 100 && unread < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::ioctl(reader, FIONREAD, &unread);
    }
    ASSERT_GE(unread, 1000);
    EXPECT_TRUE(replyStartsWith(exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.1", kAnswerGuardSeconds),
                                "HTTP/1.0 200 OK"));
    ::close(reader);
}

// A burst from one address whose heads come a moment after the connections
// is answered in full: none is taken for a silent one before the grace time,
// whether many come a little late or a few nearly a grace time late.
TEST_F(ConnectionLimitsTest, HeadsAMomentLateInABurstAreAnswered)
{
    struct Burst {
        int connections;
        std::chrono::milliseconds delay;
    };
    for (const Burst burst : {Burst{200, std::chrono::milliseconds(50)}, Burst{2 * kWaitingPerAddress, kDocumentedGrace / 2}}) {
        startServer();
        std::vector<int> late;
        for (int i = 0; i < burst.connections; ++i) late.push_back(connectTo("127.0.0.2"));
        std::this_thread::sleep_for(burst.delay);
        for (int s : late) ::send(s, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
        int answered = 0;
        for (int s : late) {
            answered += readAll(s, kAnswerGuardSeconds) == kAppIndexReply ? 1 : 0;
            ::close(s);
        }
        EXPECT_EQ(answered, burst.connections) << burst.delay.count() << " ms";
        server_->stop();
    }
}

// Unfinished heads past the grace time from many addresses, each within
// its own bound: the oldest beyond the bound for all are closed well before
// the head time, from the addresses with the most.
TEST_F(ConnectionLimitsTest, SilentConnectionsFromManyAddressesAreBoundedInAll)
{
    startServer();
    constexpr int kAddresses = kWaitingConnections / kWaitingPerAddress + 4;
    const auto guard = std::chrono::steady_clock::now() + kHeadTime - std::chrono::milliseconds(500);
    std::vector<int> silent;
    for (int a = 0; a < kAddresses; ++a)
        for (int i = 0; i < kWaitingPerAddress; ++i) silent.push_back(connectTo(addressNumber(40 + a).c_str()));
    const int surplus = kAddresses * kWaitingPerAddress - kWaitingConnections;
    EXPECT_EQ(waitForCloses(silent, surplus, guard), surplus);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    for (int s : silent) ::close(s);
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
    for (int i = 0; i < 136; ++i)
        silent.push_back(connectTo(addressNumber(16 + i / kWaitingPerAddress).c_str()));
    const int refused = connectTo("127.0.0.2");
    ::send(refused, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    for (int s : silent) ::close(s);
    const auto [page, orderly] = readToEnd(refused);
    ::close(refused);
    EXPECT_TRUE(replyEndsWith(page, "<b>Your IP address is: 127.0.0.2</b><BR/></BODY></HTML>\r\n\r\n"));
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

// A reply cut at its deadline is reset: what the reader has not taken is
// dropped at once, never sent on by the kernel after the server has let the
// connection go. The reader's window and the server's send buffer are both
// small, the reply larger than both, and the reader takes nothing of it.
TEST_F(ConnectionLimitsTest, AReplyCutAtItsDeadlineIsReset)
{
    constexpr int64_t kFileSize = 20000;
    writeFile("cut.css", std::string(kFileSize, 'x'));
    startServer();
    shrinkAcceptedSendBuffers(port_);
    const int reader = connectTo("127.0.0.2", 4096);
    const std::string request = "GET /html/cut.css HTTP/1.0\r\n\r\n";
    ::send(reader, request.data(), request.size(), MSG_NOSIGNAL);
    // The deadline, some 12.5 s away: the floor, and the time the slowest
    // reader takes for the file.
    const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(server_limits::kReplyTimeFloorNs + server_limits::slowestReadingNs(kFileSize)));
    pollfd cut{reader, POLLRDHUP, 0};
    ::poll(&cut, 1, static_cast<int>((deadline + std::chrono::seconds(kAnswerGuardSeconds)).count()));
    const timeval guard{kAnswerGuardSeconds, 0};
    ::setsockopt(reader, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    int64_t taken = 0;
    ssize_t got = 0;
    char chunk[65536];
    while ((got = ::recv(reader, chunk, sizeof chunk, 0)) > 0) taken += got;
    const int error = errno;
    ::close(reader);
    EXPECT_EQ(got, -1) << "the reply ended in an orderly close after " << taken << " bytes";
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_LT(taken, kFileSize);
}

namespace {

// Lowers the process's soft limit on open descriptors while it lives: a
// server started meanwhile keeps only a few for its connections.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// Takes, while it lives, every descriptor still free under the process's
// limit, so that no other thread's open can succeed meanwhile.
class EveryDescriptorTaken {
public:
    EveryDescriptorTaken()
    {
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken_.push_back(fd);
    }
    ~EveryDescriptorTaken()
    {
        for (int fd : taken_) ::close(fd);
    }
    EveryDescriptorTaken(const EveryDescriptorTaken&) = delete;
    EveryDescriptorTaken& operator=(const EveryDescriptorTaken&) = delete;

private:
    std::vector<int> taken_;
};

} // namespace

// One address holds at most half the connections the listener keeps (here
// 32 of 64, under a low descriptor limit). Its connections are readers
// that take nothing of a large reply, so none of them can be closed to make
// room: those a burst opens beyond the share are answered at once that the
// server is busy, however quickly the workers hand the others back, while
// another address is served.
TEST_F(ConnectionLimitsTest, OneAddressHoldsAtMostHalfTheConnections)
{
    constexpr long kDescriptorLimit = 384;
    const LoweredDescriptorLimit lowered(kDescriptorLimit);
    ASSERT_EQ(platform::descriptorLimit(), kDescriptorLimit);
    // The documented half of the documented room (a socket and a file for
    // each connection), not whatever the constants say.
    constexpr int kShare = (kDescriptorLimit - server_limits::kReservedDescriptors) / 2 / 2;
    constexpr int kBeyond = 16;
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    // Small send buffers keep what the kernel holds for the readers small.
    shrinkAcceptedSendBuffers(port_);
    std::vector<pollfd> readers;
    for (int i = 0; i < kShare + kBeyond; ++i) {
        readers.push_back({connectTo("127.0.0.2", 4096), POLLIN, 0});
        ::send(readers.back().fd, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    }
    ASSERT_EQ(waitUntilReplying(readers, kShare + kBeyond), kShare + kBeyond);
    int busy = 0;
    for (const pollfd& reader : readers) {
        std::string start(busyReply().size(), '\0');
        const ssize_t got = ::recv(reader.fd, start.data(), start.size(), MSG_WAITALL);
        busy += got > 0 && start == busyReply() ? 1 : 0;
    }
    EXPECT_EQ(busy, kBeyond);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    for (const pollfd& reader : readers) ::close(reader.fd);
}

namespace {

// Whether the server has reset a reader's connection, told without reading
// anything: a reader that takes nothing stays one, so its reply never goes
// out whole (and escapes the reset a test waits for) while the test looks.
bool wasReset(int s, int waitMs = 0)
{
    pollfd reader{s, 0, 0};
    return ::poll(&reader, 1, waitMs) > 0 && (reader.revents & POLLERR) != 0;
}

// Whether the server has closed a connection it sent nothing on (a head
// still coming in), told without waiting.
bool wasClosed(int s)
{
    char byte = 0;
    const ssize_t got = ::recv(s, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The name of a case of addresses that tie, by which of them came first.
std::string whichNumberedFirst(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "LowerNumberedFirst" : "HigherNumberedFirst";
}

// Only a guard against a server that never resets a reply or never sends
// its first bytes: the listener, which does both, runs at the lowest
// priority, which a loaded machine may starve for long.
constexpr auto kListenerGuard = std::chrono::seconds(60);

// Waits until the reader's connection is reset; false when it is still open
// at the guard.
bool waitForReset(int s)
{
    const auto guard = std::chrono::steady_clock::now() + kListenerGuard;
    while (std::chrono::steady_clock::now() < guard)
        if (wasReset(s, 100)) return true;
    return false;
}

// The readers the server has reset so far, by place in the list.
std::vector<std::size_t> resetSoFar(const std::vector<pollfd>& readers)
{
    std::vector<std::size_t> reset;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (wasReset(readers[i].fd)) reset.push_back(i);
    return reset;
}

// Waits until the server has reset at least one of the readers, and returns
// those it has.
std::vector<std::size_t> waitForResets(const std::vector<pollfd>& readers)
{
    const auto guard = std::chrono::steady_clock::now() + kListenerGuard;
    std::vector<std::size_t> reset = resetSoFar(readers);
    while (reset.empty() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reset = resetSoFar(readers);
    }
    return reset;
}

} // namespace

// Under a descriptor limit of 384 the listener keeps 64 connections, each
// with room for a file's descriptor besides its own.
class EveryConnectionHeldTest : public ConnectionLimitsTest {
protected:
    static constexpr long kDescriptorLimit = 384;
    static constexpr int kBudget = (kDescriptorLimit - server_limits::kReservedDescriptors) / 2;

    void SetUp() override
    {
        ConnectionLimitsTest::SetUp();
        writeFile("big.css", std::string(kBigFileSize, 'x'));
        lowered_.emplace(kDescriptorLimit);
        start();
        server_->setHandedBackHook([this] { ++handedBack_; });
        shrinkAcceptedSendBuffers(port_);
    }

    // Waits until the workers have handed n more connections back than
    // before. A worker sends a reply's first bytes before it hands the
    // connection back, and on a loaded machine it may take seconds to: till
    // then the reply is not the listener's to reset.
    void waitForHandBacks(int before, int n)
    {
        const auto guard = std::chrono::steady_clock::now() + kListenerGuard;
        while (handedBack_ < before + n && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(handedBack_, before + n);
    }

    void TearDown() override
    {
        ConnectionLimitsTest::TearDown();
        lowered_.reset();
    }

    // The server on the real clock: which reply is the oldest is told by it.
    virtual void start() { startServer(); }

    // A reader from address that takes nothing of a large file.
    int bigFileReader(const char* from)
    {
        const int s = connectTo(from, 4096);
        ::send(s, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
        return s;
    }

    // As many tabs of 127.0.0.2 on their WebSockets as one address may
    // hold: connections only the workers hold.
    std::vector<int> tabsOnWorkers()
    {
        std::vector<int> tabs;
        for (int i = 0; i < kFrameConnectionsPerAddress; ++i) {
            tabs.push_back(connectTo("127.0.0.2"));
            EXPECT_TRUE(openFrameConnection(tabs.back(), true)) << i;
        }
        return tabs;
    }

    std::optional<LoweredDescriptorLimit> lowered_;
};

// Two addresses hold every connection the listener keeps, half each, with
// readers that take nothing of a large file: a third address is served at
// once, and only one reader makes room for it, the oldest of the two
// addresses that tie for the most, whichever of them is numbered lower.
class TiedAddressesTest : public EveryConnectionHeldTest, public testing::WithParamInterface<bool> {};

TEST_P(TiedAddressesTest, TheOldestReaderOfAddressesThatTieGivesWay)
{
    const int first = GetParam() ? 2 : 3;
    std::vector<pollfd> readers;
    for (int i = 0; i < kBudget; ++i) {
        readers.push_back({bigFileReader(addressNumber(i % 2 == 0 ? first : 5 - first).c_str()), POLLIN, 0});
        // Handed back before the others are asked: surely the oldest reply.
        if (i == 0) {
            ASSERT_EQ(waitUntilReplying(readers, 1), 1);
            ASSERT_NO_FATAL_FAILURE(waitForHandBacks(0, 1));
        }
    }
    ASSERT_EQ(waitUntilReplying(readers, kBudget), kBudget);
    EXPECT_TRUE(resetSoFar(readers).empty());
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    EXPECT_EQ(waitForResets(readers), std::vector<std::size_t>{0});
    for (const pollfd& reader : readers) ::close(reader.fd);
}

INSTANTIATE_TEST_SUITE_P(EveryConnectionHeld, TiedAddressesTest, testing::Bool(), whichNumberedFirst);

// The address holding the most holds only connections its workers hold (six
// tabs on their WebSockets); eleven others hold five readers that take
// nothing each, over their share, and one more three, within it: a newcomer
// is served, and the oldest reader of the eleven gives way for it, not a
// tab, nor a reader of the address within its share, though older.
TEST_F(EveryConnectionHeldTest, WhenTheMostHoldOnlyWhatWorkersHoldTheNextOverTheirShareGiveWay)
{
    constexpr int kOverShare = 11;
    static_assert(kFrameConnectionsPerAddress + 3 + 5 * kOverShare == kBudget);
    const std::vector<int> tabs = tabsOnWorkers();
    std::vector<pollfd> readers;
    const auto addReader = [&](int address) { readers.push_back({bigFileReader(addressNumber(address).c_str()), POLLIN, 0}); };
    for (int i = 0; i < 3; ++i) addReader(30);
    addReader(3);
    ASSERT_EQ(waitUntilReplying(readers, 4), 4);
    // The tabs' handshakes, then the four readers.
    ASSERT_NO_FATAL_FAILURE(waitForHandBacks(0, kFrameConnectionsPerAddress + 4));
    for (int i = 1; i < 5 * kOverShare; ++i) addReader(3 + i % kOverShare);
    ASSERT_EQ(waitUntilReplying(readers, static_cast<int>(readers.size())), static_cast<int>(readers.size()));
    EXPECT_TRUE(resetSoFar(readers).empty());
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.40", kAnswerGuardSeconds), kAppIndexReply);
    EXPECT_EQ(waitForResets(readers), std::vector<std::size_t>{3});
    for (const int tab : tabs) EXPECT_TRUE(sendFirstPing(tab));
    for (const pollfd& reader : readers) ::close(reader.fd);
    for (const int tab : tabs) ::close(tab);
}

// Three addresses hold every connection the listener keeps, thirty,
// twenty-two and twelve, with readers that take nothing, but for one of the
// twelve, a head still coming in past its first second (a slow link): the
// one holding twenty-two is over its share (64 over three, rounded down)
// though under its own half, so its next connection is answered that the
// server is busy; neither the address holding the most nor the slow head of
// the address within its share gives way to it. The server's clock moves
// only when the test says, so the slow head is past its first second and
// not yet at its deadline however slowly a loaded machine runs.
class SlowHeadWithinShareTest : public EveryConnectionHeldTest {
protected:
    void start() override { startServerOnTestClock(); }
};

// The address holding the most holds only connections its workers hold (six
// tabs on their WebSockets); twenty-nine others hold two readers that take
// nothing each, exactly their share (64 over 31 holders, the newcomer
// included): a newcomer is answered that the server is busy, and nobody
// gives way for it.
TEST_F(EveryConnectionHeldTest, AnAddressAtItsShareGivesNoWayWhenTheMostCannot)
{
    constexpr int kAtShare = 29;
    static_assert(kFrameConnectionsPerAddress + 2 * kAtShare == kBudget && kBudget / (kAtShare + 2) == 2);
    const std::vector<int> tabs = tabsOnWorkers();
    std::vector<pollfd> readers;
    for (int i = 0; i < 2 * kAtShare; ++i)
        readers.push_back({bigFileReader(addressNumber(3 + i % kAtShare).c_str()), POLLIN, 0});
    ASSERT_EQ(waitUntilReplying(readers, 2 * kAtShare), 2 * kAtShare);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.40", kAnswerGuardSeconds), busyReply());
    EXPECT_TRUE(resetSoFar(readers).empty());
    for (const pollfd& reader : readers) ::close(reader.fd);
    for (const int tab : tabs) ::close(tab);
}

// Two addresses hold every connection the listener keeps, tied, with
// readers that take nothing, and one of them with a head still coming in
// besides, older than every reader and within its first second (the
// server's clock stands still): a third address is served, and a reply
// gives way for it, not the head.
TEST_F(SlowHeadWithinShareTest, AReplyUnderWayGivesWayBeforeAHeadStillComingIn)
{
    const int slowHead = connectTo("127.0.0.2");
    ::send(slowHead, kUnfinishedHead.data(), kUnfinishedHead.size(), MSG_NOSIGNAL);
    std::vector<pollfd> readers;
    for (int i = 0; i < kBudget - 1; ++i) readers.push_back({bigFileReader(addressNumber(3 - i % 2).c_str()), POLLIN, 0});
    ASSERT_EQ(waitUntilReplying(readers, kBudget - 1), kBudget - 1);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    EXPECT_EQ(waitForResets(readers).size(), 1u);
    EXPECT_FALSE(wasClosed(slowHead));
    ::close(slowHead);
    for (const pollfd& reader : readers) ::close(reader.fd);
}

// Two addresses hold every connection the listener keeps with heads still
// coming in, within their first second: a third address is served, and
// only the oldest head of the two gives way, whichever is numbered lower.
class TiedSlowHeadsTest : public SlowHeadWithinShareTest, public testing::WithParamInterface<bool> {};

TEST_P(TiedSlowHeadsTest, TheOldestHeadOfAddressesThatTieGivesWay)
{
    const int first = GetParam() ? 2 : 3;
    std::vector<int> heads;
    for (int i = 0; i < kBudget; ++i) {
        heads.push_back(connectTo(addressNumber(i % 2 == 0 ? first : 5 - first).c_str()));
        ::send(heads.back(), kUnfinishedHead.data(), kUnfinishedHead.size(), MSG_NOSIGNAL);
    }
    // Accepted in the order they connected, and each before the newcomer.
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    std::vector<std::size_t> closed;
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (wasClosed(heads[i])) closed.push_back(i);
    EXPECT_EQ(closed, std::vector<std::size_t>{0});
    for (const int s : heads) ::close(s);
}

INSTANTIATE_TEST_SUITE_P(EveryConnectionHeld, TiedSlowHeadsTest, testing::Bool(), whichNumberedFirst);

TEST_F(SlowHeadWithinShareTest, AnAddressAtItsShareOfConnectionsMakesNobodyGiveWay)
{
    const int slowHead = connectTo("127.0.0.4");
    ::send(slowHead, kUnfinishedHead.data(), kUnfinishedHead.size(), MSG_NOSIGNAL);
    std::vector<pollfd> readers;
    for (const auto& [from, count] : {std::pair{"127.0.0.2", 30}, {"127.0.0.3", 22}, {"127.0.0.4", 11}})
        for (int i = 0; i < count; ++i) readers.push_back({bigFileReader(from), POLLIN, 0});
    ASSERT_EQ(readers.size() + 1, static_cast<std::size_t>(kBudget));
    ASSERT_EQ(waitUntilReplying(readers, kBudget - 1), kBudget - 1);
    // Accepted before the readers, whose replies have all begun.
    testClock_.advance(kDocumentedGrace * 2);
    const int beyond = bigFileReader("127.0.0.3");
    std::string start(busyReply().size(), '\0');
    const ssize_t got = ::recv(beyond, start.data(), start.size(), MSG_WAITALL);
    start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(start, busyReply());
    EXPECT_TRUE(resetSoFar(readers).empty());
    char byte = 0;
    EXPECT_EQ(::recv(slowHead, &byte, 1, MSG_DONTWAIT), -1) << "the slow head was closed";
    ::close(beyond);
    ::close(slowHead);
    for (const pollfd& reader : readers) ::close(reader.fd);
}

namespace {

// Moves a descriptor to a number at least floor, above a lowered limit,
// which then bounds the server's descriptors alone.
int movedAbove(int fd, int floor)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    ::close(fd);
    return moved;
}

} // namespace

// A reader of a disk file holds the open file besides its connection. Two
// addresses send twice as many readers that take nothing as the listener
// keeps (here 192 under a limit of 640, half each): it keeps its share of
// each address, whose files it serves, and answers the rest at once that it
// is busy; a third address is then served. Counted one descriptor a
// connection, the readers kept would need more descriptors than the
// process may have, and their files, or their connections, would fail.
// The test's own sockets lie above the limit: every descriptor under it
// is the server's.
TEST_F(ConnectionLimitsTest, DiskFileReadersNeverRunTheServerOutOfDescriptors)
{
    constexpr long kDescriptorLimit = 640;
    // The documented room: a socket and a file for each connection kept.
    constexpr int kKept = (kDescriptorLimit - server_limits::kReservedDescriptors) / 2;
    constexpr int kTestDescriptors = 1024;
    std::vector<pollfd> readers;
    for (int i = 0; i < 2 * kKept; ++i) {
        readers.push_back({movedAbove(boundSocket(addressNumber(2 + i % 2).c_str(), 4096), kTestDescriptors), POLLIN,
                           0});
        ASSERT_GE(readers.back().fd, kTestDescriptors);
    }
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    const LoweredDescriptorLimit lowered(kDescriptorLimit);
    startServer();
    shrinkAcceptedSendBuffers(port_);
    const std::string request = asPlainClient(kBigFileRequest);
    for (const pollfd& reader : readers) {
        ASSERT_TRUE(connectBound(reader.fd));
        ::send(reader.fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ASSERT_EQ(waitUntilReplying(readers, 2 * kKept), 2 * kKept);
    int served = 0;
    int busy = 0;
    for (const pollfd& reader : readers) {
        std::string start(busyReply().size(), '\0');
        const ssize_t got = ::recv(reader.fd, start.data(), start.size(), MSG_WAITALL);
        start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        served += start.starts_with("HTTP/1.0 200") ? 1 : 0;
        busy += start == busyReply() ? 1 : 0;
    }
    EXPECT_EQ(served, kKept);
    EXPECT_EQ(busy, kKept);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    for (const pollfd& reader : readers) ::close(reader.fd);
}

// With no descriptor free, a connection cannot be accepted and stays in the
// backlog: the listener leaves it there for a pause rather than ask again
// at once, round after round, even once descriptors are free again, and
// serves it after the pause. The listener's clock stands still until the
// test moves it. Silent WebSockets tell the listener's rounds: each first
// frame, and the close of the last, is answered a round later than the one
// before (the close hands nothing over).
TEST_F(ConnectionLimitsTest, AnAcceptWithNoDescriptorFreeWaitsOutItsPause)
{
    startServerOnTestClock();
    server_->setHandOverHook([this] { ++handOvers_; });
    std::atomic<int> acceptsPaused{0};
    server_->setAcceptPausedHook([&acceptsPaused] { ++acceptsPaused; });
    // A first frame read once before the descriptors run out: the sanitizers
    // check a type the first time they meet it through a pipe, which they
    // could not open then.
    const int spoken = openSilentWebSocket("127.0.0.1");
    ASSERT_TRUE(sendFirstPing(spoken));
    const int warmUp = handOvers_;
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(openSilentWebSocket("127.0.0.1"));
    const int client = boundSocket("127.0.0.1");
    ASSERT_GE(client, 0);
    const std::string request = asPlainClient(kWholeRequest);
    {
        // The lowest free descriptor is the limit, and every one below it
        // that another thread closed meanwhile is taken: none can be opened.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        const LoweredDescriptorLimit lowered(static_cast<rlim_t>(lowestFree));
        const EveryDescriptorTaken taken;
        ASSERT_TRUE(connectBound(client));
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerGuardSeconds);
        while (acceptsPaused == 0 && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(acceptsPaused, 1) << "the accept did not fail for want of a descriptor";
    }
    // Three rounds more with descriptors free: a listener that asked again
    // would have handed the request over in the first.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sendFirstPing(silent[static_cast<std::size_t>(i)])) << i;
    ::shutdown(silent[3], SHUT_WR);
    EXPECT_EQ(readToEnd(silent[3], kAnswerGuardSeconds), std::make_pair(std::string(), true));
    EXPECT_EQ(handOvers_ - warmUp, 7) << "handshakes and first frames only";
    EXPECT_EQ(acceptsPaused, 1);
    testClock_.advance(server_limits::kAcceptPause);
    EXPECT_EQ(readAll(client, kAnswerGuardSeconds), kAppIndexReply);
    ::close(client);
    ::close(spoken);
    for (int s : silent) ::close(s);
}

// WebSockets that upgrade and say nothing wait for their first frame in the
// listener's table, yet they are no unfinished heads: twelve from one
// address are all kept past the grace time after which an address's ninth
// unfinished head is closed (the listener's clock moves only when the test
// says), and they take slots when they speak.
TEST_F(ConnectionLimitsTest, SilentWebSocketsAreNoUnfinishedHeads)
{
    startServerOnTestClock();
    server_->setHandedBackHook([this] { ++handedBack_; });
    constexpr int kSilent = kWaitingPerAddress + 4;
    std::vector<int> silent;
    for (int i = 0; i < kSilent; ++i) silent.push_back(openSilentWebSocket("127.0.0.2"));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerGuardSeconds);
    while (handedBack_ < kSilent && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
    ASSERT_EQ(handedBack_, kSilent);
    // A round that takes in every one handed back, then one on the moved clock.
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.3", kAnswerGuardSeconds), kAppIndexReply);
    testClock_.advance(2 * kDocumentedGrace);
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.3", kAnswerGuardSeconds), kAppIndexReply);
    std::vector<pollfd> watched;
    for (int s : silent) watched.push_back({s, POLLIN, 0});
    EXPECT_EQ(::poll(watched.data(), watched.size(), 0), 0) << "a silent WebSocket was closed";
    for (int i = 0; i < kFrameConnectionsPerAddress; ++i)
        EXPECT_TRUE(sendFirstPing(silent[static_cast<std::size_t>(i)])) << i;
    for (int s : silent) ::close(s);
}

// Silent WebSockets (hidden tabs waiting for their first frame) hold every
// connection the listener keeps (64 here), 127.0.0.2 the most: a newcomer
// from another address is served at once, and 127.0.0.2 closes, with a
// close frame, its WebSocket that has waited longest, and only that one. The
// server's clock moves only when the test says: a second after the first.
TEST_F(ConnectionLimitsTest, SilentFrameConnectionsGiveWayLongestWaitingFirst)
{
    constexpr long kDescriptorLimit = 384;
    const LoweredDescriptorLimit lowered(kDescriptorLimit);
    constexpr int kBudget = (kDescriptorLimit - server_limits::kReservedDescriptors) / 2;
    startServerOnTestClock();
    server_->setHandedBackHook([this] { ++handedBack_; });
    std::vector<int> most{openSilentWebSocket("127.0.0.2")};
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerGuardSeconds);
    while (handedBack_ < 1 && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
    // A round after the first was handed back has taken it in.
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.5", kAnswerGuardSeconds), kAppIndexReply);
    testClock_.advance(std::chrono::seconds(1));
    while (most.size() < kBudget / 2) most.push_back(openSilentWebSocket("127.0.0.2"));
    std::vector<int> others;
    for (int i = 0; i < kBudget / 2; ++i) others.push_back(openSilentWebSocket(i == 0 ? "127.0.0.4" : "127.0.0.3"));

    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.6", kAnswerGuardSeconds), kAppIndexReply);
    EXPECT_EQ(readToEnd(most[0], kAnswerGuardSeconds), std::make_pair(std::string("\x88\x00", 2), true));
    std::vector<pollfd> kept;
    for (std::size_t i = 1; i < most.size(); ++i) kept.push_back({most[i], POLLIN, 0});
    for (int s : others) kept.push_back({s, POLLIN, 0});
    EXPECT_EQ(::poll(kept.data(), kept.size(), 0), 0) << "another silent WebSocket was closed";
    for (int s : most) ::close(s);
    for (int s : others) ::close(s);
}

class QueuedBytesTest : public ConnectionLimitsTest {
protected:
    void SetUp() override
    {
        ConnectionLimitsTest::SetUp();
        writeFile("big.css", std::string(kBigFileSize, 'x'));
        startServer();
        shrinkAcceptedSendBuffers(port_);
    }

    // A reader from address that takes nothing of its reply, once the first
    // bytes have come: of a reply the listener holds in memory (nearly
    // ReplyWriter::kHeldLimit), or of a file (a chunk).
    int reader(const char* from, const std::string& path = "/objects.js?-1padded")
    {
        const int s = connectTo(from, 4096);
        const std::string request = asPlainClient("GET " + path + " HTTP/1.0\r\n\r\n");
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<pollfd> waiting{{s, POLLIN, 0}};
        EXPECT_EQ(waitUntilReplying(waiting, 1, kListenerGuard), 1) << from << path;
        // The reply itself, not a refusal or a failure that holds nothing.
        std::string start(12, '\0');
        const ssize_t got = ::recv(s, start.data(), start.size(), MSG_PEEK);
        start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_EQ(start, "HTTP/1.0 200") << from << path;
        return s;
    }
};

// One address's readers that take nothing: a reply that takes the bytes
// they hold past its bound (8 MB, less than two of these replies) resets
// the address's oldest.
TEST_F(QueuedBytesTest, AnAddressPastItsBoundGivesUpItsOldestReply)
{
    const int first = reader("127.0.0.2");
    const int second = reader("127.0.0.2");
    EXPECT_TRUE(waitForReset(first));
    EXPECT_FALSE(wasReset(second));
    // Another address is not touched by it.
    const int other = reader("127.0.0.3");
    EXPECT_FALSE(wasReset(second));
    EXPECT_FALSE(wasReset(other));
    for (int s : {first, second, other}) ::close(s);
}

// Fifteen addresses each hold one large reply, and one of them a file's
// chunk besides: a sixteenth takes the total past its bound (64 MB), and
// the address holding the most gives way (its oldest reply, not the file's,
// is reset). No address is stalled meanwhile.
TEST_F(QueuedBytesTest, PastTheTotalBoundTheAddressHoldingTheMostGivesWay)
{
    constexpr int kAddresses = 15;
    static_assert(kAddresses * ReplyWriter::kHeldLimit < server_limits::kQueuedBytes &&
                  (kAddresses + 1) * kPaddedObjectsSize > server_limits::kQueuedBytes);
    std::vector<pollfd> readers;
    for (int a = 0; a < kAddresses; ++a) readers.push_back({reader(addressNumber(10 + a).c_str()), POLLIN, 0});
    const int file = reader("127.0.0.12", "/html/big.css");
    EXPECT_TRUE(resetSoFar(readers).empty());
    readers.push_back({reader("127.0.0.30"), POLLIN, 0});
    EXPECT_TRUE(waitForReset(readers[2].fd));
    EXPECT_EQ(resetSoFar(readers), std::vector<std::size_t>{2});
    EXPECT_FALSE(wasReset(file));
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.1", kAnswerGuardSeconds), kAppIndexReply);
    for (const pollfd& r : readers) ::close(r.fd);
    ::close(file);
}

// Every frame slot is held by WebSockets that answer pings and ask for
// nothing (hidden tabs) from three addresses, six, five and two of them: a
// tab from a fourth address still gets a WebSocket, and the address holding
// the most gives up the one that has asked for nothing the longest, which
// is closed. An address holding its share gets none.
TEST_F(ConnectionLimitsTest, AnAddressUnderItsShareOfFrameSlotsGetsOne)
{
    static_assert(kFrameConnections == 13 && kFrameConnectionsPerAddress == 6);
    startServer();
    std::vector<int> tabs;
    for (int i = 0; i < kFrameConnections; ++i) {
        tabs.push_back(connectTo(addressNumber(i < 6 ? 20 : i < 11 ? 21 : 22).c_str()));
        ASSERT_TRUE(openFrameConnection(tabs.back(), true)) << i;
    }
    // The first tab asks for something: the second has now asked for
    // nothing the longest.
    askOnce(tabs[0]);

    const int newcomer = connectTo("127.0.0.23");
    EXPECT_TRUE(openFrameConnection(newcomer, true));
    EXPECT_EQ(readToEnd(tabs[1], kAnswerGuardSeconds), std::make_pair(std::string(), true));
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (i != 1) {
            EXPECT_TRUE(sendFirstPing(tabs[i])) << i;
        }
    }
    // 127.0.0.21 holds five, more than its share of thirteen among four.
    const int beyondShare = connectTo("127.0.0.21");
    EXPECT_FALSE(openFrameConnection(beyondShare, true));
    for (int s : tabs) ::close(s);
    ::close(newcomer);
    ::close(beyondShare);
}

// A tab on each of thirteen addresses asked once and then only answers pings
// (a hidden tab on each of thirteen computers): they hold every slot and
// nobody holds more than is fair. A tab from a fourteenth address is refused
// while they asked within the minute; once they have not, it gets a slot,
// and one of them is closed for it. That one, shown again, takes a slot of
// another. The server's clock moves only when the test says.
TEST_F(ConnectionLimitsTest, HiddenTabsHoldingEverySlotGiveWayAfterAMinute)
{
    startServerOnTestClock();
    std::vector<int> tabs;
    for (int i = 0; i < kFrameConnections; ++i) {
        tabs.push_back(connectTo(addressNumber(20 + i).c_str()));
        ASSERT_TRUE(openFrameConnection(tabs.back(), true)) << i;
        askOnce(tabs.back());
    }
    const int early = connectTo("127.0.0.40");
    EXPECT_FALSE(openFrameConnection(early, true));
    ::close(early);
    testClock_.advance(std::chrono::minutes(1));
    const int newcomer = connectTo("127.0.0.40");
    EXPECT_TRUE(openFrameConnection(newcomer, true));
    std::vector<int> open = tabs;
    ASSERT_EQ(waitForCloses(open, 1, std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerGuardSeconds)), 1);
    const auto closed = std::ranges::find_if(tabs, [&open](int s) { return std::ranges::find(open, s) == open.end(); });
    for (int s : open) EXPECT_TRUE(sendFirstPing(s));
    const int shownAgain = connectTo(addressNumber(20 + static_cast<int>(closed - tabs.begin())).c_str());
    EXPECT_TRUE(openFrameConnection(shownAgain, true));
    EXPECT_EQ(waitForCloses(open, 1, std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerGuardSeconds)), 1);
    for (int s : open) ::close(s);
    for (int s : {newcomer, shownAgain}) ::close(s);
}

namespace {

// The order in which the server ends the connections, by place in the list;
// each is read to its end.
std::vector<std::size_t> closingOrder(const std::vector<int>& sockets)
{
    std::vector<std::size_t> order;
    std::vector<bool> open(sockets.size(), true);
    while (order.size() < sockets.size()) {
        std::vector<pollfd> watched;
        std::vector<std::size_t> place;
        for (std::size_t i = 0; i < sockets.size(); ++i)
            if (open[i]) {
                watched.push_back({sockets[i], POLLIN, 0});
                place.push_back(i);
            }
        if (::poll(watched.data(), watched.size(), kAnswerGuardSeconds * 1000) <= 0) break;
        for (std::size_t k = 0; k < watched.size(); ++k) {
            char some[4096];
            if (watched[k].revents == 0 || ::recv(watched[k].fd, some, sizeof some, MSG_DONTWAIT) > 0) continue;
            order.push_back(place[k]);
            open[place[k]] = false;
        }
    }
    return order;
}

} // namespace

// Whole heads wait for a worker round-robin by address, so that one
// address's heads never delay another's first. Every worker waits for the
// server mutex, which the test holds, and gives up after its wait; the heads
// waiting meanwhile then wait as long, wave after wave. One address sends
// two waves' worth of heads and another one head behind them: that head
// goes in the second wave, so the first address's last head is answered
// after it.
TEST_F(ConnectionLimitsTest, WholeHeadsAreHandedOverRoundRobinByAddress)
{
    startServer();
    const std::string request = asPlainClient("GET /objects.js HTTP/1.0\r\n\r\n");
    std::vector<int> sockets;
    std::vector<std::size_t> order;
    {
        std::lock_guard hold(server_->requestMutex());
        for (int i = 0; i <= 2 * HttpServer::kWorkers; ++i) {
            sockets.push_back(connectTo(i < 2 * HttpServer::kWorkers ? "127.0.0.2" : "127.0.0.3"));
            ::send(sockets.back(), request.data(), request.size(), MSG_NOSIGNAL);
        }
        order = closingOrder(sockets);
    }
    ASSERT_EQ(order.size(), sockets.size());
    EXPECT_NE(order.back(), sockets.size() - 1) << "the second address's head was handed over last";
    for (int s : sockets) ::close(s);
}

namespace {

// Counts the calls of one of the server's test hooks, and holds the first
// of them (one unless told) until released (at the latest when it goes out
// of scope, before the server stops).
class HookGate {
public:
    template <class Host>
    HookGate(Host& host, void (Host::*set)(std::function<void()>), int held = 1) : held_(held)
    {
        // The hook outlives this object: later calls pass through.
        (host.*set)([gate = gate_, held] {
            std::unique_lock lock(gate->mutex);
            const bool holds = gate->calls++ < held;
            gate->changed.notify_all();
            if (holds) gate->changed.wait(lock, [&gate] { return gate->released; });
        });
    }
    ~HookGate() { release(); }
    HookGate(const HookGate&) = delete;
    HookGate& operator=(const HookGate&) = delete;

    // Whether the hook has run n times; the wait is only a guard.
    bool waitForCalls(int n)
    {
        std::unique_lock lock(gate_->mutex);
        return gate_->changed.wait_for(lock, std::chrono::seconds(kAnswerGuardSeconds),
                                       [this, n] { return gate_->calls >= n; });
    }
    bool waitUntilHeld() { return waitForCalls(held_); }
    void release()
    {
        const std::lock_guard lock(gate_->mutex);
        gate_->released = true;
        gate_->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool released = false;
    };
    const int held_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace

// A worker's connection counts for its address until the listener has it
// back: with one worker held just before its hand-back, and readers that
// take nothing filling the rest of the address's share, a further
// connection from the address is answered that the server is busy.
TEST_F(ConnectionLimitsTest, AConnectionCountsUntilItsWorkerHasHandedItBack)
{
    constexpr long kDescriptorLimit = 384;
    const LoweredDescriptorLimit lowered(kDescriptorLimit);
    constexpr int kShare =
        (kDescriptorLimit - server_limits::kReservedDescriptors) / server_limits::kDescriptorsPerConnection / 2;
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    shrinkAcceptedSendBuffers(port_);
    HookGate held(*server_, &HttpServer::setHandBackHook);
    const int first = connectTo("127.0.0.2");
    ::send(first, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(held.waitUntilHeld());
    std::vector<pollfd> readers;
    for (int i = 0; i < kShare - 1; ++i) {
        readers.push_back({connectTo("127.0.0.2", 4096), POLLIN, 0});
        ::send(readers.back().fd, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    }
    ASSERT_EQ(waitUntilReplying(readers, kShare - 1), kShare - 1);
    const int beyond = connectTo("127.0.0.2", 4096);
    ::send(beyond, kBigFileRequest.data(), kBigFileRequest.size(), MSG_NOSIGNAL);
    std::string start(busyReply().size(), '\0');
    const timeval guard{kAnswerGuardSeconds, 0};
    ::setsockopt(beyond, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    const ssize_t got = ::recv(beyond, start.data(), start.size(), MSG_WAITALL);
    start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(start, busyReply());
    held.release();
    EXPECT_EQ(readAll(first, kAnswerGuardSeconds), kAppIndexReply);
    ::close(first);
    ::close(beyond);
    for (const pollfd& reader : readers) ::close(reader.fd);
}

// Every connection the listener keeps (64 here) is held: those of the
// address holding the most by its workers, all of them held before they hand
// their connections back, and by whole heads waiting for a worker; the
// others' by whole heads too. A third address is taken in at once: the
// address holding the most answers its oldest waiting head that the server
// is busy, and every other head is served once the workers are free.
TEST_F(ConnectionLimitsTest, WholeHeadsWaitingForAWorkerGiveWayToAnotherAddress)
{
    constexpr long kDescriptorLimit = 384;
    const LoweredDescriptorLimit lowered(kDescriptorLimit);
    constexpr int kBudget = (kDescriptorLimit - server_limits::kReservedDescriptors) / 2;
    constexpr int kShare = kBudget / 2;
    static_assert(HttpServer::kWorkers < kShare);
    startServer();
    HookGate held(*server_, &HttpServer::setHandBackHook, HttpServer::kWorkers);
    std::vector<int> served;
    for (int i = 0; i < HttpServer::kWorkers; ++i) {
        served.push_back(connectTo("127.0.0.2"));
        ::send(served.back(), kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    }
    ASSERT_TRUE(held.waitUntilHeld());
    // 127.0.0.2 holds its share, 127.0.0.3 one less and 127.0.0.4 the last.
    std::vector<int> waiting;
    for (int i = HttpServer::kWorkers; i < kBudget; ++i) {
        waiting.push_back(connectTo(i < kShare ? "127.0.0.2" : i < kBudget - 1 ? "127.0.0.3" : "127.0.0.4"));
        ::send(waiting.back(), kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    }
    const int newcomer = connectTo("127.0.0.1");
    ::send(newcomer, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readAll(waiting[0], kAnswerGuardSeconds), busyReply());
    held.release();
    EXPECT_EQ(readAll(newcomer, kAnswerGuardSeconds), kAppIndexReply);
    for (std::size_t i = 1; i < waiting.size(); ++i) EXPECT_EQ(readAll(waiting[i], kAnswerGuardSeconds), kAppIndexReply) << i;
    for (const int s : served) EXPECT_EQ(readAll(s, kAnswerGuardSeconds), kAppIndexReply);
    for (const int s : waiting) ::close(s);
    for (const int s : served) ::close(s);
    ::close(newcomer);
}

// A worker that has just handed its connection back may be handed the next
// one as the stop begins, and see the stop before it looks at it: the stop
// closes that connection too, and the server leaves no descriptor open.
TEST_F(ConnectionLimitsTest, TheStopClosesAConnectionHandedToAWorkerAsItBegins)
{
    const int descriptorsBefore = entriesIn("/proc/self/fd");
    startServer();
    HookGate handedBack(*server_, &HttpServer::setHandedBackHook);
    HookGate handedOver(*server_, &HttpServer::setHandOverHook, 0);
    const int first = connectTo();
    ::send(first, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(handedBack.waitUntilHeld());
    EXPECT_EQ(readAll(first, kAnswerGuardSeconds), kAppIndexReply);
    // The held worker is idle: it is the first, and it gets the next head.
    const int second = connectTo();
    ::send(second, kWholeRequest.data(), kWholeRequest.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(handedOver.waitForCalls(2));
    std::thread stopping([this] { server_->stop(); });
    while (!server_->stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    handedBack.release();
    stopping.join();
    ::close(first);
    ::close(second);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptorsBefore);
}

// Once the busy workers have had their grace time, the stop cuts each one's
// connection with a reset, stuck or not: a WebSocket whose reader takes
// nothing of a file at once, one whose reply is still being built when it
// is done, before its first byte goes out. Each worker cuts its own: the
// reply built on after the stuck one is cut would otherwise go out on a
// socket the stopping thread disconnected meanwhile, unordered with it (a
// data race under ThreadSanitizer).
TEST_F(ConnectionLimitsTest, TheStopCutsEveryWorkersConnectionStuckOrNot)
{
    writeFile("big.css", std::string(kBigFileSize, 'x'));
    startServer();
    shrinkAcceptedSendBuffers(port_);
    HookGate building(handlers_, &TestHandlers::setJsonHook);
    const int built = openWebSocketAsking("127.0.0.2", "/json-1");
    ASSERT_TRUE(building.waitUntilHeld());
    const int stuck = openWebSocketAsking("127.0.0.3", "/html/big.css", 4096);
    pollfd replying{stuck, POLLIN, 0};
    ASSERT_EQ(::poll(&replying, 1, kAnswerGuardSeconds * 1000), 1);
    std::thread stopping([this] { server_->stop(); });
    // Nothing is read: only the cut wakes this poll.
    pollfd cut{stuck, 0, 0};
    EXPECT_EQ(::poll(&cut, 1, 4 * kAnswerGuardSeconds * 1000), 1);
    building.release();
    stopping.join();
    EXPECT_FALSE(readToEnd(stuck, kAnswerGuardSeconds).second);
    EXPECT_TRUE(replyStartsWith(readHttpHead(built), "HTTP/1.1 101"));
    const auto [after, orderly] = readToEnd(built, kAnswerGuardSeconds);
    EXPECT_TRUE(replyCheck(after.empty(), after));
    EXPECT_FALSE(orderly) << "an orderly close would make the connection look ended in order";
    ::close(stuck);
    ::close(built);
}

// An address's replies are ordered by when each began to go out, however
// late a worker hands its connection back: the first reader's worker is held
// once its reply's first bytes are out, while the second's reply reaches
// the listener, and the first is still the oldest that gives way.
TEST_F(QueuedBytesTest, AReplyHandedBackLateIsStillTheOlder)
{
    HookGate handingBack(*server_, &HttpServer::setHandBackHook);
    HookGate handedBack(*server_, &HttpServer::setHandedBackHook, 0);
    const int first = reader("127.0.0.2");
    ASSERT_TRUE(handingBack.waitUntilHeld());
    const int second = reader("127.0.0.2");
    ASSERT_TRUE(handedBack.waitForCalls(1));
    // The listener takes in what was handed back before it accepts anew.
    EXPECT_EQ(exchange(kWholeRequest, "127.0.0.3", kAnswerGuardSeconds), kAppIndexReply);
    handingBack.release();
    EXPECT_TRUE(waitForReset(first));
    EXPECT_FALSE(wasReset(second));
    ::close(first);
    ::close(second);
}
