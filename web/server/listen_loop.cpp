#include "platform/clock.h"
#include "platform/error_text.h"
#include "web/server/http_server.h"
#include "web/server/socket_io.h"
#include "web/server/web_server_host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

constexpr int kPendingLimit = 64;
constexpr int kPollMs = 250;
constexpr auto kBusyPause = std::chrono::milliseconds(100);
constexpr int kRetrySteps = 600;
// Room for a burst of browsers (a page load opens several connections at
// once): a full queue drops connection attempts, which then wait a second or
// more for the peer's retry.
constexpr int kBacklog = 64;
// A connection that sends nothing for this long is closed, so idle peers
// cannot fill the table.
constexpr int64_t kIdleLimitNs = 30'000'000'000;

} // namespace

void HttpServer::listenLoop()
{
    if (port_ == 0) return;
    if ((port_ < 0 && port_ != kAnyFreePort) || port_ > 65535) {
        host_.logWarning("Web interface port " + std::to_string(port_) + " is outside 0 to 65535; nothing listens");
        return;
    }
    while (!stopping_) {
        const int listening = openListeningSocket();
        if (listening >= 0) {
            serveListeningSocket(listening);
            listeningPort_ = 0;
            socket_io::closeSocket(listening);
        }
        if (!stopping_) pauseBeforeRetry();
    }
}

int HttpServer::openListeningSocket()
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (listening < 0) return -1;
    const int on = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port_ == kAnyFreePort ? 0 : port_));
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, kBacklog) != 0) {
        host_.logWarning("Web interface cannot listen on port " + std::to_string(port_) + ": " + platform::errorText(errno));
        socket_io::closeSocket(listening);
        return -1;
    }
    socklen_t length = sizeof address;
    if (::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        listeningPort_ = ntohs(address.sin_port);
    return listening;
}

int HttpServer::waitForListeningPort(std::chrono::milliseconds limit) const
{
    if (port_ == 0) return 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (listeningPort_ == 0 && !stopping_ && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return listeningPort_;
}

void HttpServer::pauseBeforeRetry()
{
    for (int step = 0; step < kRetrySteps && !stopping_; ++step) std::this_thread::sleep_for(kBusyPause);
}

void HttpServer::refreshWhitelist()
{
    const std::vector<std::string> before = whitelist_.rejected();
    whitelist_.refresh(host_.whitelistText());
    if (whitelist_.rejected() == before) return;
    for (const std::string& entry : whitelist_.rejected())
        host_.logWarning("Web interface whitelist entry \"" + entry + "\" has no valid prefix length and is ignored");
}

void HttpServer::acceptConnection(int listening, std::array<PendingConnection, 64>& pending, int& count)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int socket = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0) return;
    refreshWhitelist();
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    pending[static_cast<std::size_t>(count++)] = {socket, whitelist_.admits(address), address, platform::monotonicNanoseconds()};
}

bool HttpServer::handOver(const PendingConnection& connection)
{
    for (WorkerConnection& worker : workers_) {
        if (worker.busy) continue;
        worker.busy = true;
        {
            std::lock_guard lock(worker.socketMutex);
            worker.socket = connection.socket;
        }
        worker.refused = !connection.admitted;
        in_addr peer{htonl(connection.address)};
        ::inet_ntop(AF_INET, &peer, worker.peerAddress, sizeof worker.peerAddress);
        worker.wakeEvent.set();
        return true;
    }
    return false;
}

bool HttpServer::serveListeningSocket(int listening)
{
    std::array<PendingConnection, kPendingLimit> pending{};
    pending[0] = {listening, false, 0, 0};
    int count = 1;
    std::array<pollfd, kPendingLimit> watched{};
    bool failed = false;
    while (!stopping_ && !failed) {
        for (int i = 0; i < count; ++i) watched[static_cast<std::size_t>(i)] = {pending[static_cast<std::size_t>(i)].socket, POLLIN, 0};
        const int ready = ::poll(watched.data(), static_cast<nfds_t>(count), kPollMs);
        if (ready < 0) {
            failed = errno != EINTR;
            continue;
        }
        bool pause = false;
        const int watchedCount = count;
        const int64_t now = platform::monotonicNanoseconds();
        // From the end, so that moving the last entry into a freed place never
        // skips one that is still to be looked at.
        for (int i = watchedCount - 1; i >= 1; --i) {
            PendingConnection& entry = pending[static_cast<std::size_t>(i)];
            const bool readable = watched[static_cast<std::size_t>(i)].revents != 0;
            if (!readable && now - entry.acceptedNs < kIdleLimitNs) continue;
            if (!readable) {
                socket_io::closeSocket(entry.socket);
            } else if (!handOver(entry)) {
                pause = true;
                continue;
            }
            entry = pending[static_cast<std::size_t>(--count)];
        }
        if (watched[0].revents != 0) {
            if (count < kPendingLimit) acceptConnection(listening, pending, count);
            else pause = true;
        }
        // All workers busy (or the table full): wait until one is idle, at most 100 ms.
        if (pause && !stopping_) workerIdle_.wait(kBusyPause);
    }
    for (int i = 1; i < count; ++i) socket_io::closeSocket(pending[static_cast<std::size_t>(i)].socket);
    return !failed;
}
