#include "web/server/http_server.h"
#include "web/server/busy_page.h"
#include "web/server/refusal_page.h"
#include "web/server/request_head.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/websocket/frame_format.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <unordered_map>
#include <vector>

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
    if (entry.headComplete) {
        entry.arrival = requestMutex_.arrive();
        headTurns_.came(entry.address);
    }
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
    if (entry.headComplete) headTurns_.gone(entry.address);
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
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
}

HttpServer::PendingConnection* HttpServer::nextWholeHead()
{
    // The table is in the order the connections came, so the first head
    // found is the address's oldest. Queued bytes stall no head: a reply
    // that takes them past a bound resets others once it is handed back.
    const std::optional<uint32_t> address = headTurns_.nextAfter(lastHandedTo_);
    if (!address) return nullptr;
    const auto found = std::ranges::find_if(pending_, [&](const PendingConnection& entry) {
        return entry.socket >= 0 && entry.headComplete && entry.address == *address;
    });
    return &*found;
}

void HttpServer::handOver(PendingConnection& connection, WorkerConnection& worker)
{
    lastHandedTo_ = connection.address;
    headTurns_.gone(connection.address);
    worker.peer = connection.address;
    worker.arrival = connection.arrival;
    std::memcpy(worker.requestBuffer.get(), connection.head.data(), connection.head.size());
    worker.headBytes = connection.head.size();
    worker.resumed = connection.frames;
    worker.busy = true;
    {
        std::lock_guard lock(worker.socketMutex);
        worker.socket = connection.socket;
    }
    connection.socket = -1;
    // Counted before the worker is woken: whoever sees the worker's answer
    // sees its hand-over counted.
    if (handOverHook_) handOverHook_();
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

AddressShares HttpServer::connectionShares() const
{
    AddressShares held;
    const auto count = [&held](const auto& entry) {
        if (entry.socket >= 0) held.add(entry.address, 1);
    };
    std::ranges::for_each(pending_, count);
    std::ranges::for_each(writing_, count);
    std::lock_guard lock(finishedMutex_);
    std::ranges::for_each(finished_, count);
    for (const WorkerConnection& worker : workers_)
        if (worker.busy) held.add(worker.peer, 1);
    return held;
}

int HttpServer::connectionsHeld() const
{
    const auto busy = [](const WorkerConnection& worker) { return worker.busy.load(); };
    std::lock_guard lock(finishedMutex_);
    return static_cast<int>(pending_.size() + writing_.size() + lingering_.size() + finished_.size()) +
           static_cast<int>(std::ranges::count_if(workers_, busy));
}

bool HttpServer::closeOldestUnfinished(std::span<const uint32_t> addresses, int64_t now, int64_t acceptedBefore)
{
    for (PendingConnection& entry : pending_) {
        if (!entry.unfinishedBy(acceptedBefore) || !isAmong(addresses, entry.address)) continue;
        // Bytes may have come since the last look: a head that is whole by
        // now stays.
        readHeadBytes(entry, now);
        if (!entry.unfinished()) continue;
        closeEntry(entry);
        return true;
    }
    return false;
}

std::vector<HttpServer::WaitingHeads> HttpServer::waitingByAddress(int64_t graceEnd) const
{
    // The table is in the order the connections came: each address's list
    // is oldest first.
    std::unordered_map<uint32_t, std::size_t> slotOf;
    std::vector<WaitingHeads> waiting;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (!pending_[i].unfinishedBy(graceEnd)) continue;
        const auto [slot, added] = slotOf.try_emplace(pending_[i].address, waiting.size());
        if (added) waiting.emplace_back();
        waiting[slot->second].entries.push_back(i);
    }
    return waiting;
}

bool HttpServer::giveUpOldest(WaitingHeads& heads, int64_t now)
{
    PendingConnection& entry = pending_[heads.entries[heads.next++]];
    // Bytes may have come since the last look: a head that is whole by now
    // stays, and waits no more.
    readHeadBytes(entry, now);
    if (!entry.unfinished()) return false;
    closeEntry(entry);
    return true;
}

void HttpServer::closeSurplusWaiting(int64_t now)
{
    // Only heads that have waited the grace time count; most rounds have
    // none.
    std::vector<WaitingHeads> waiting = waitingByAddress(now - kSilentGraceNs);
    if (waiting.empty()) return;
    std::size_t total = 0;
    for (WaitingHeads& heads : waiting) {
        while (heads.left() > static_cast<std::size_t>(kWaitingPerAddress)) giveUpOldest(heads, now);
        total += heads.left();
    }
    // A head found whole at the last look counts as given up: it waits no
    // more.
    const auto withinBound = [&total](bool) { return --total <= static_cast<std::size_t>(kWaitingConnections); };
    if (total > static_cast<std::size_t>(kWaitingConnections)) giveUpFromTheMost(waiting, now, withinBound);
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
}

bool HttpServer::closeMostWaiting(int64_t now, const std::function<bool(uint32_t address)>& mayLose)
{
    std::vector<WaitingHeads> waiting = waitingByAddress(now - kSilentGraceNs);
    std::erase_if(waiting, [this, &mayLose](const WaitingHeads& heads) {
        return !mayLose(pending_[heads.entries.front()].address);
    });
    bool closed = false;
    giveUpFromTheMost(waiting, now, [&closed](bool closedOne) { return closed = closedOne; });
    return closed;
}

void HttpServer::giveUpFromTheMost(std::vector<WaitingHeads>& waiting, int64_t now,
                                   const std::function<bool(bool closed)>& enough)
{
    // The address with the most heads left gives up its oldest, each in
    // turn (of those that tie, the one whose oldest came first).
    const auto fewer = [](const WaitingHeads* a, const WaitingHeads* b) {
        if (a->left() != b->left()) return a->left() < b->left();
        return a->entries[a->next] > b->entries[b->next];
    };
    std::vector<WaitingHeads*> queue;
    for (WaitingHeads& heads : waiting)
        if (heads.left() > 0) queue.push_back(&heads);
    std::ranges::make_heap(queue, fewer);
    for (bool done = false; !done && !queue.empty();) {
        std::ranges::pop_heap(queue, fewer);
        WaitingHeads* most = queue.back();
        done = enough(giveUpOldest(*most, now));
        if (most->left() > 0) {
            std::ranges::push_heap(queue, fewer);
        } else {
            queue.pop_back();
        }
    }
}

bool HttpServer::makeRoomFor(uint32_t address, int64_t now)
{
    const int64_t graceEnd = now - kSilentGraceNs;
    bool room = connectionsOf(address) < connectionBudget_ / kConnectionShareDivisor ||
                closeOldestUnfinished({&address, 1}, now, graceEnd);
    if (room && connectionsHeld() >= connectionBudget_) room = makeRoomInBudget(address, now);
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
    return room;
}

bool HttpServer::makeRoomInBudget(uint32_t address, int64_t now)
{
    // Everything kept: a lingering connection goes first, then an unfinished
    // head past the grace time; to an address at or over its share, only one
    // of its own or of an address over its share, so that it never takes a
    // slow link's head from an address within its share.
    if (!lingering_.empty()) {
        closeOldestLingering();
        return true;
    }
    const AddressShares held = connectionShares();
    const bool under = held.underShare(address, connectionBudget_);
    const int64_t share = held.shareOf(address, connectionBudget_);
    const auto mayLose = [&](uint32_t holder) { return under || holder == address || held.of(holder) > share; };
    if (closeMostWaiting(now, mayLose)) return true;
    // Then, for an address holding less than its share, the addresses over
    // their share give way, those holding the most first. Connections the
    // workers hold cannot be taken from them: when those are all the most
    // hold, the next over their share give way.
    if (!under) return false;
    for (const std::vector<uint32_t>& ties : held.tiesMostFirst()) {
        if (held.of(ties.front()) <= share) return false;
        if (giveWayFrom(ties, now)) return true;
    }
    return false;
}

bool HttpServer::giveWayFrom(std::span<const uint32_t> addresses, int64_t now)
{
    // Their oldest reply under way is reset, or else their oldest unfinished
    // head closed, however young, or else their frame connection silent
    // longest closed, or else their oldest whole head still waiting for a
    // worker answered that the server is busy.
    return resetOldestReply(addresses) || closeOldestUnfinished(addresses, now, now) ||
           closeSilentLongestFrames(addresses) || shedOldestWholeHead(addresses);
}

bool HttpServer::closeSilentLongestFrames(std::span<const uint32_t> addresses)
{
    PendingConnection* longest = nullptr;
    for (PendingConnection& entry : pending_)
        if (entry.silentFrames() && isAmong(addresses, entry.address) &&
            (longest == nullptr || entry.acceptedNs < longest->acceptedNs))
            longest = &entry;
    if (longest == nullptr) return false;
    ::send(longest->socket, websocket::kBareClose.data(), websocket::kBareClose.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    closeEntry(*longest);
    return true;
}

bool HttpServer::shedOldestWholeHead(std::span<const uint32_t> addresses)
{
    const auto found = std::ranges::find_if(pending_, [addresses](const PendingConnection& entry) {
        return entry.socket >= 0 && entry.headComplete && isAmong(addresses, entry.address);
    });
    if (found == pending_.end()) return false;
    // The head was read whole, so the close finds nothing unread and does
    // not reset the answer away. A frame connection's first frame gets the
    // close frame of a frame that finds no slot.
    if (found->frames == SilentFrames::None) {
        ::send(found->socket, busyReply().data(), busyReply().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        ::send(found->socket, websocket::kBareClose.data(), websocket::kBareClose.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    closeEntry(*found);
    return true;
}

bool HttpServer::mayAccept() const
{
    // While every connection the listener may keep is held, a new one is
    // taken only when one could make room for it: one lingering, a head
    // still coming in (the silent one past the grace time, or that of an
    // address that may have to give way), a frame connection waiting for a
    // frame or a whole head waiting for a worker (of such an address), or a
    // reply under way.
    return connectionsHeld() < connectionBudget_ || !lingering_.empty() || !writing_.empty() || !pending_.empty();
}
