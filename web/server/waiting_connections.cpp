#include "web/server/http_server.h"
#include "web/server/refusal_page.h"
#include "web/server/request_head.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/websocket/frame_format.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/socket.h>

// The table of accepted connections whose request head is still coming in,
// of frame connections whose first frame has not come yet, and of whole
// heads (or first frames) that wait for a worker; the hand-over, round-robin by
// address; and the bounds on the connections of each address and of all
// together.

namespace {

using namespace server_limits;

constexpr int64_t kHeadTimeNs = std::chrono::nanoseconds(kHeadTime).count();
constexpr int64_t kSilentGraceNs = std::chrono::nanoseconds(kSilentGrace).count();

} // namespace

void HttpServer::servePending(int64_t now)
{
    for (PendingConnection& entry : pending_) {
        if (!entry.headComplete && entry.revents != 0) readHeadBytes(entry, now);
        if (entry.socket < 0) continue;
        pingIfSilent(entry, now);
        if (waitedTooLong(entry, now)) closeEntry(entry);
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
    closeSurplusWaiting(now);
    handOverWholeHeads();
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
    entry.headComplete = entry.frames != SilentFrames::None ||
                         request_head::findHeadEnd(entry.head.data(), scanStart, entry.head.size()) != 0;
    if (entry.headComplete || entry.head.size() < request_head::kHeadLimit) return;
    // The limit is reached without the end: the head is never served.
    answer(entry.socket, kHeadTooLargeReply, now);
    entry.socket = -1;
}

bool HttpServer::waitedTooLong(const PendingConnection& entry, int64_t now) const
{
    if (entry.headComplete) return (entry.revents & (POLLHUP | POLLERR)) != 0;
    const int64_t waited = now - entry.acceptedNs;
    if (entry.frames == SilentFrames::None) return waited >= kHeadTimeNs;
    return waited >= (entry.pinged ? 2 : 1) * idleNs();
}

void HttpServer::pingIfSilent(PendingConnection& entry, int64_t now) const
{
    // A browser's hidden tab sends nothing, but answers a ping: the answer
    // is its first frame.
    if (entry.frames != SilentFrames::WebSocket || entry.pinged || now - entry.acceptedNs < idleNs()) return;
    ::send(entry.socket, websocket::kEmptyPing.data(), websocket::kEmptyPing.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    entry.pinged = true;
}

void HttpServer::awaitFirstFrame(int socket, uint32_t address, SilentFrames frames, int64_t now)
{
    PendingConnection& entry = pending_.emplace_back();
    entry.socket = socket;
    entry.address = address;
    entry.acceptedNs = now;
    entry.frames = frames;
}

void HttpServer::closeEntry(PendingConnection& entry)
{
    socket_io::closeSocket(entry.socket);
    entry.socket = -1;
}

void HttpServer::handOverWholeHeads()
{
    auto idle = workers_.begin();
    while (!stopping_) {
        idle = std::find_if(idle, workers_.end(), [](const WorkerConnection& worker) { return !worker.busy; });
        if (idle == workers_.end()) break;
        PendingConnection* next = nextWholeHead();
        if (next == nullptr) break;
        handOver(*next, *idle);
        next->socket = -1;
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
}

HttpServer::PendingConnection* HttpServer::nextWholeHead()
{
    // The next address after the last one served, in address order, that
    // has a whole head and room for its reply; the table is in the order
    // the connections came, so the first head found is the address's oldest.
    if (queuedBytes() >= kQueuedBytes) return nullptr;
    PendingConnection* after = nullptr;
    PendingConnection* lowest = nullptr;
    for (PendingConnection& entry : pending_) {
        if (entry.socket < 0 || !entry.headComplete) continue;
        PendingConnection*& best = entry.address > lastHandedTo_ ? after : lowest;
        if (best != nullptr && best->address <= entry.address) continue;
        if (queuedBytes(entry.address) >= kQueuedBytesPerAddress) continue;
        best = &entry;
    }
    return after != nullptr ? after : lowest;
}

void HttpServer::handOver(PendingConnection& connection, WorkerConnection& worker)
{
    lastHandedTo_ = connection.address;
    worker.peer = connection.address;
    std::memcpy(worker.requestBuffer.get(), connection.head.data(), connection.head.size());
    worker.headBytes = connection.head.size();
    worker.resumed = connection.frames;
    worker.busy = true;
    {
        std::lock_guard lock(worker.socketMutex);
        worker.socket = connection.socket;
    }
    worker.wakeEvent.set();
}

int HttpServer::connectionsOf(uint32_t address) const
{
    const auto from = [address](const auto& entry) { return entry.socket >= 0 && entry.address == address; };
    const auto busy = [address](const WorkerConnection& worker) { return worker.busy && worker.peer == address; };
    // Those the workers have handed back and the listener not yet taken in
    // count too.
    std::lock_guard lock(finishedMutex_);
    return static_cast<int>(std::ranges::count_if(pending_, from) + std::ranges::count_if(writing_, from) +
                            std::ranges::count_if(finished_, from) + std::ranges::count_if(workers_, busy));
}

int HttpServer::connectionsHeld() const
{
    const auto busy = [](const WorkerConnection& worker) { return worker.busy.load(); };
    std::lock_guard lock(finishedMutex_);
    return static_cast<int>(pending_.size() + writing_.size() + lingering_.size() + finished_.size()) +
           static_cast<int>(std::ranges::count_if(workers_, busy));
}

bool HttpServer::closeOldestUnfinished(uint32_t address, int64_t now, int64_t acceptedBefore)
{
    for (PendingConnection& entry : pending_) {
        if (!entry.unfinishedBy(acceptedBefore) || entry.address != address) continue;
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
        return entry.unfinishedBy(acceptedBefore) && entry.address == address;
    }));
}

void HttpServer::closeSurplusWaiting(int64_t now)
{
    // Only heads that have waited the grace time count.
    const int64_t graceEnd = now - kSilentGraceNs;
    const auto waiting = [graceEnd](const PendingConnection& entry) { return entry.unfinishedBy(graceEnd); };
    // Most rounds have nothing to look at: no unfinished head waits that long.
    if (std::ranges::none_of(pending_, waiting)) return;
    for (const PendingConnection& entry : pending_) {
        if (!waiting(entry)) continue;
        while (unfinishedFrom(entry.address, graceEnd) > kWaitingPerAddress &&
               closeOldestUnfinished(entry.address, now, graceEnd)) {
        }
    }
    while (std::ranges::count_if(pending_, waiting) > kWaitingConnections && closeMostWaiting(now)) {
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
}

bool HttpServer::closeMostWaiting(int64_t now)
{
    const int64_t graceEnd = now - kSilentGraceNs;
    // The address with the most unfinished heads past the grace time gives
    // up its oldest (whose head may turn out whole at this last look: then
    // its next).
    for (;;) {
        const auto most = std::ranges::max_element(pending_, {}, [this, graceEnd](const PendingConnection& entry) {
            return entry.unfinishedBy(graceEnd) ? unfinishedFrom(entry.address, graceEnd) : -1;
        });
        if (most == pending_.end() || !most->unfinishedBy(graceEnd)) return false;
        if (closeOldestUnfinished(most->address, now, graceEnd)) return true;
    }
}

bool HttpServer::makeRoomFor(uint32_t address, int64_t now)
{
    const int64_t graceEnd = now - kSilentGraceNs;
    bool room = connectionsOf(address) < connectionBudget_ / kConnectionShareDivisor ||
                closeOldestUnfinished(address, now, graceEnd);
    // Everything kept: a lingering connection goes first, then a silent one.
    if (room && connectionsHeld() >= connectionBudget_) {
        if (!lingering_.empty()) {
            closeOldestLingering();
        } else {
            room = closeMostWaiting(now);
        }
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
    return room;
}

bool HttpServer::mayAccept(int64_t now) const
{
    const int64_t graceEnd = now - kSilentGraceNs;
    return connectionsHeld() < connectionBudget_ || !lingering_.empty() ||
           std::ranges::any_of(pending_, [graceEnd](const PendingConnection& entry) { return entry.unfinishedBy(graceEnd); });
}
