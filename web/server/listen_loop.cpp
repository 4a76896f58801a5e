#include "logging/address_to_string.h"
#include "platform/clock.h"
#include "platform/descriptor_limit.h"
#include "platform/error_text.h"
#include "web/server/http_server.h"
#include "web/server/busy_page.h"
#include "web/server/refusal_page.h"
#include "web/server/request_head.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/server/web_server_host.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace server_limits;

int64_t nanoseconds(std::chrono::nanoseconds time)
{
    return time.count();
}

} // namespace

bool HttpServer::listensAtAll() const { return port_ == kAnyFreePort || (port_ > 0 && port_ <= 65535); }

// Made before the constructor returns, so that the owner knows at once
// whether the server listens or is waiting to retry.
int HttpServer::firstListeningSocket()
{
    if ((port_ < 0 && port_ != kAnyFreePort) || port_ > 65535)
        host_.logWarning("Web interface port " + std::to_string(port_) + " is outside 0 to 65535; nothing listens");
    return listensAtAll() ? openListeningSocket() : -1;
}

// listening: the first attempt's socket, or -1 when it failed.
void HttpServer::listenLoop(int listening)
{
    if (!listensAtAll()) return;
    connectionBudget_ = static_cast<int>(
        std::clamp<long>((platform::descriptorLimit() - kReservedDescriptors) / kDescriptorsPerConnection,
                         kLingeringConnections, kMaxConnections));
    lingering_.reserve(kLingeringConnections);
    headScratch_.resize(request_head::kHeadLimit);
    for (;;) {
        if (listening >= 0) {
            serveListeningSocket(listening);
            listeningPort_ = 0;
            socket_io::closeSocket(listening);
            listening_ = false;
        }
        if (stopping_) return;
        pauseBeforeRetry();
        if (stopping_) return;
        listening = openListeningSocket();
    }
}

int HttpServer::openListeningSocket()
{
    // Not blocking: each wake-up takes every waiting connection.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (listening < 0) return -1;
    const int on = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port_ == kAnyFreePort ? 0 : port_));
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, kBacklog) != 0) {
        const auto retrySeconds = std::chrono::duration_cast<std::chrono::seconds>(kRetryStep * kListenRetrySteps).count();
        host_.logWarning("Web interface cannot listen on port " + std::to_string(port_) + ": " +
                         platform::errorText(errno) + "; it tries again every " + std::to_string(retrySeconds) + " s");
        socket_io::closeSocket(listening);
        return -1;
    }
    listening_ = true;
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
    for (int step = 0; step < kListenRetrySteps && !stopping_; ++step) std::this_thread::sleep_for(kRetryStep);
}

void HttpServer::refreshWhitelist(int64_t now)
{
    // The setting lives under the application's lock: it is read once in a
    // while, not for every connection, and never waited for. While another
    // thread holds the lock the list stays as it is, and the next connection
    // tries again.
    if (whitelistReadNs_ != 0 && now - whitelistReadNs_ < nanoseconds(kWhitelistRefresh)) return;
    const std::optional<std::string> text = host_.tryWhitelistText();
    if (!text) return;
    whitelistReadNs_ = now;
    if (whitelist_.refresh(*text)) reportWhitelist();
}

bool HttpServer::acceptConnection(int listening, int64_t now)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int socket = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0) {
        // Out of descriptors or memory, the waiting connection stays in the
        // backlog: asked for again at once, it would fail again at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            acceptPausedUntilNs_ = now + nanoseconds(kAcceptPause);
            if (acceptPausedHook_) acceptPausedHook_();
        }
        return false;
    }
    refreshWhitelist(now);
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    // A refused or busy peer is answered without reading anything: the reply
    // fits the new socket's send buffer, so the send does not wait.
    if (!whitelist_.admits(address)) {
        answer(socket, refusalPage(ipv4Text(address)), now);
    } else if (!makeRoomFor(address, now)) {
        answer(socket, busyReply(), now);
    } else {
        PendingConnection& entry = pending_.emplace_back();
        entry.socket = socket;
        entry.address = address;
        entry.acceptedNs = now;
        // The head often comes with the connection: it is read at once.
        readHeadBytes(entry, now);
        if (entry.socket < 0) pending_.pop_back();
    }
    return true;
}

void HttpServer::acceptBatch(int listening, int64_t now)
{
    for (int accepted = 0; accepted < kAcceptBatch && mayAccept() && acceptConnection(listening, now); ++accepted) {
    }
}

void HttpServer::answer(int socket, std::string_view reply, int64_t now)
{
    ::send(socket, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(socket, SHUT_WR);
    linger(socket, now);
}

void HttpServer::linger(int socket, int64_t now)
{
    if (lingering_.size() == static_cast<std::size_t>(kLingeringConnections)) closeOldestLingering();
    lingering_.push_back({socket, now + nanoseconds(kLingerTime)});
}

void HttpServer::closeOldestLingering()
{
    const auto oldest = std::ranges::min_element(lingering_, {}, &LingeringConnection::untilNs);
    if (oldest == lingering_.end()) return;
    socket_io::closeSocket(oldest->socket);
    lingering_.erase(oldest);
}

void HttpServer::drainLingering(const std::vector<pollfd>& watched, std::size_t first, int64_t now)
{
    for (std::size_t i = lingering_.size(); i-- > 0;) {
        const LingeringConnection& entry = lingering_[i];
        bool done = now >= entry.untilNs;
        if (!done && watched[first + i].revents != 0) {
            char discarded[4096];
            const ssize_t got = ::recv(entry.socket, discarded, sizeof discarded, MSG_DONTWAIT);
            done = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
        if (!done) continue;
        socket_io::closeSocket(entry.socket);
        lingering_[i] = lingering_.back();
        lingering_.pop_back();
    }
}

bool HttpServer::serveListeningSocket(int listening)
{
    std::vector<pollfd> watched;
    bool failed = false;
    while (!stopping_ && !failed) {
        watched.clear();
        // A server holding all the connections it may takes no new one: they
        // wait in the backlog until one ends.
        const bool accepting = mayAccept() && clock_() >= acceptPausedUntilNs_;
        watched.push_back({listening, static_cast<short>(accepting ? POLLIN : 0), 0});
        watched.push_back({listenerWake_, POLLIN, 0});
        // A whole head needs nothing more from its peer: it waits for a worker.
        for (const PendingConnection& entry : pending_)
            watched.push_back({entry.socket, static_cast<short>(entry.headComplete ? 0 : POLLIN), 0});
        for (const WritingConnection& entry : writing_) watched.push_back({entry.socket, POLLOUT, 0});
        for (const LingeringConnection& entry : lingering_) watched.push_back({entry.socket, POLLIN, 0});
        const int ready = ::poll(watched.data(), static_cast<nfds_t>(watched.size()), kPollMs);
        if (ready < 0) {
            failed = errno != EINTR;
            continue;
        }
        serveRound(watched, listening, clock_());
    }
    for (const PendingConnection& entry : pending_) closeAtStop(entry.socket, entry.frames);
    for (WritingConnection& entry : writing_) closeAtStop(entry.socket, entry.frames, &entry.reply);
    for (const LingeringConnection& entry : lingering_) socket_io::closeSocket(entry.socket);
    pending_.clear();
    headTurns_ = {};
    writing_.clear();
    lingering_.clear();
    return !failed;
}

void HttpServer::serveRound(const std::vector<pollfd>& watched, int listening, int64_t now)
{
    if (watched[1].revents != 0) {
        uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t got = ::read(listenerWake_, &wakes, sizeof wakes);
    }
    // The poll set holds the pending, writing and lingering entries in this
    // order: their events are taken before any table changes.
    std::size_t at = 2;
    for (PendingConnection& entry : pending_) entry.revents = watched[at++].revents;
    for (WritingConnection& entry : writing_) entry.revents = watched[at++].revents;
    drainLingering(watched, at, now);
    serveWriting(now);
    adoptFinished(now);
    servePending(now);
    // Bounded batches of new connections alternate with hand-overs, so a
    // burst never holds up the heads already in.
    if (watched[0].revents != 0) {
        acceptBatch(listening, now);
        handOverWholeHeads();
    }
}
