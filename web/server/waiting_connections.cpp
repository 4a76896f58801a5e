#include "web/server/http_server.h"
#include "web/server/refusal_page.h"
#include "web/server/request_head.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>

// The table of accepted connections whose request head is still coming in,
// or whose whole head waits for a worker of its address's share, and the
// bounds on the unfinished heads of each address and of all together.

namespace {

using namespace server_limits;

constexpr int64_t kHeadTimeNs = std::chrono::nanoseconds(kHeadTime).count();
constexpr int64_t kSilentGraceNs = std::chrono::nanoseconds(kSilentGrace).count();

} // namespace

void HttpServer::servePending(int64_t now)
{
    // Oldest first: a burst from one address is served in the order it came.
    for (PendingConnection& entry : pending_) {
        if (!entry.headComplete && entry.revents != 0) readHeadBytes(entry, now);
        if (entry.socket < 0) continue;
        if (entry.headComplete ? (entry.revents & (POLLHUP | POLLERR)) != 0 : now - entry.acceptedNs >= kHeadTimeNs) {
            closeEntry(entry);
        } else if (entry.headComplete && handOver(entry)) {
            entry.socket = -1;
        }
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
    closeSurplusWaiting(now);
}

void HttpServer::readHeadBytes(PendingConnection& entry, int64_t now)
{
    const std::size_t room = request_head::kHeadLimit - entry.head.size();
    const ssize_t got = ::recv(entry.socket, headScratch_.data(), room, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // A peer that closed (or failed) before the end of its head is not answered.
    if (got <= 0) {
        closeEntry(entry);
        return;
    }
    const std::size_t scanStart = entry.head.size() >= 4 ? entry.head.size() - 4 : 0;
    entry.head.append(headScratch_.data(), static_cast<std::size_t>(got));
    entry.headComplete = request_head::findHeadEnd(entry.head.data(), scanStart, entry.head.size()) != 0;
    if (entry.headComplete || entry.head.size() < request_head::kHeadLimit) return;
    // The limit is reached without the end: the head is never served.
    answer(entry.socket, kHeadTooLargeReply, now);
    entry.socket = -1;
}

void HttpServer::closeEntry(PendingConnection& entry)
{
    socket_io::closeSocket(entry.socket);
    entry.socket = -1;
}

bool HttpServer::handOver(PendingConnection& connection)
{
    const auto idle = std::ranges::find_if(workers_, [](const WorkerConnection& worker) { return !worker.busy; });
    if (idle == workers_.end() || busyWorkersOf(connection.address) >= kWorkersPerAddress) return false;
    WorkerConnection& worker = *idle;
    worker.peer = connection.address;
    std::memcpy(worker.requestBuffer.get(), connection.head.data(), connection.head.size());
    worker.headBytes = connection.head.size();
    worker.busy = true;
    {
        std::lock_guard lock(worker.socketMutex);
        worker.socket = connection.socket;
    }
    worker.wakeEvent.set();
    return true;
}

int HttpServer::busyWorkersOf(uint32_t address) const
{
    return static_cast<int>(std::ranges::count_if(
        workers_, [address](const WorkerConnection& worker) { return worker.busy && worker.peer == address; }));
}

bool HttpServer::closeOldestUnfinished(uint32_t address, int64_t now, int64_t acceptedBefore)
{
    for (PendingConnection& entry : pending_) {
        if (!entry.unfinished() || entry.address != address || entry.acceptedNs > acceptedBefore) continue;
        // Bytes may have come since the last look: a head that is whole by
        // now stays.
        readHeadBytes(entry, now);
        if (!entry.unfinished()) continue;
        closeEntry(entry);
        return true;
    }
    return false;
}

int HttpServer::unfinishedFrom(uint32_t address, int64_t acceptedBefore) const
{
    return static_cast<int>(std::ranges::count_if(pending_, [address, acceptedBefore](const PendingConnection& entry) {
        return entry.unfinished() && entry.address == address && entry.acceptedNs <= acceptedBefore;
    }));
}

void HttpServer::closeSurplusWaiting(int64_t now)
{
    // Only heads that have waited the grace time count.
    const int64_t graceEnd = now - kSilentGraceNs;
    // Most rounds have nothing to look at: no unfinished head waits that long.
    if (std::ranges::none_of(pending_, [graceEnd](const PendingConnection& entry) { return entry.acceptedNs <= graceEnd && entry.unfinished(); }))
        return;
    for (const PendingConnection& entry : pending_) {
        if (!entry.unfinished() || entry.acceptedNs > graceEnd) continue;
        while (unfinishedFrom(entry.address, graceEnd) > kWaitingPerAddress &&
               closeOldestUnfinished(entry.address, now, graceEnd)) {
        }
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
}

bool HttpServer::makeRoomFor(uint32_t address, int64_t now)
{
    const auto fromAddress = std::ranges::count_if(pending_, [address](const PendingConnection& entry) {
        return entry.socket >= 0 && entry.address == address;
    });
    bool room = fromAddress < kPendingPerAddress || closeOldestUnfinished(address, now, now);
    // A full table: the address with the most unfinished heads gives up its
    // oldest (whose head may turn out whole at this last look: then the next).
    while (room && std::ranges::count_if(pending_, [](const PendingConnection& entry) { return entry.socket >= 0; }) >=
                       kPendingConnections) {
        const auto most = std::ranges::max_element(pending_, {}, [this, now](const PendingConnection& entry) {
            return entry.unfinished() ? unfinishedFrom(entry.address, now) : -1;
        });
        room = most != pending_.end() && most->unfinished();
        if (room) closeOldestUnfinished(most->address, now, now);
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
    return room;
}
