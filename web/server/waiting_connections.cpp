#include "web/server/http_server.h"
#include "web/server/request_head.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"

#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <sys/socket.h>

// The table of accepted connections that wait for their head or for a free
// worker, and the cap on the connections of one address that wait for
// their head.

namespace {

using namespace server_limits;

constexpr int64_t kHeadTimeNs = std::chrono::nanoseconds(kHeadTime).count();
constexpr int64_t kSilentGraceNs = std::chrono::nanoseconds(kSilentGrace).count();

} // namespace

void HttpServer::servePending(const std::vector<pollfd>& watched, int64_t now, bool& pause)
{
    // From the end, so that moving the last entry into a freed place never
    // skips one that is still to be looked at.
    for (std::size_t i = pending_.size(); i-- > 0;) {
        PendingConnection& entry = pending_[i];
        entry.heard = entry.heard || watched[i + 1].revents != 0;
        if (!entry.heard && now - entry.acceptedNs < kHeadTimeNs) continue;
        if (!entry.heard) {
            socket_io::closeSocket(entry.socket);
        } else if (!handOver(entry)) {
            pause = true;
            continue;
        }
        pending_[i] = pending_.back();
        pending_.pop_back();
    }
    closeSurplusWaiting(now);
}

bool HttpServer::handOver(PendingConnection& connection)
{
    const auto idle = std::ranges::find_if(workers_, [](const WorkerConnection& worker) { return !worker.busy; });
    if (idle == workers_.end()) return false;
    // A head still coming in holds its worker until it ends or its time is
    // up: one address gets only so many workers for those.
    if (!headArrived(connection) && headsBeingRead(connection.address) >= kWaitingPerAddress) return false;
    WorkerConnection& worker = *idle;
    worker.peer = connection.address;
    worker.headRead = connection.headComplete;
    worker.busy = true;
    {
        std::lock_guard lock(worker.socketMutex);
        worker.socket = connection.socket;
    }
    worker.wakeEvent.set();
    return true;
}

bool HttpServer::headArrived(PendingConnection& connection)
{
    if (connection.headComplete) return true;
    // Only bytes that came since the last look can end the head.
    int available = 0;
    if (::ioctl(connection.socket, FIONREAD, &available) != 0 || available == connection.peekedBytes) return false;
    connection.peekedBytes = available;
    const ssize_t got = ::recv(connection.socket, peekBuffer_.data(), peekBuffer_.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0) return false;
    const auto seen = static_cast<std::size_t>(got);
    // A head that fills the limit is served as far as it came.
    connection.headComplete = seen == peekBuffer_.size() || request_head::findHeadEnd(peekBuffer_.data(), 0, seen) != 0;
    return connection.headComplete;
}

int HttpServer::headsBeingRead(uint32_t address) const
{
    return static_cast<int>(std::ranges::count_if(workers_, [address](const WorkerConnection& worker) {
        return worker.busy && !worker.headRead && worker.peer == address;
    }));
}

int HttpServer::waitingFrom(uint32_t address, int64_t now) const
{
    const auto waiting = std::ranges::count_if(pending_, [address, now](const PendingConnection& entry) {
        return entry.socket >= 0 && entry.address == address && !entry.headComplete &&
               now - entry.acceptedNs >= kSilentGraceNs;
    });
    return static_cast<int>(waiting) + headsBeingRead(address);
}

void HttpServer::closeSurplusWaiting(int64_t now)
{
    const auto mayBeClosed = [now](const PendingConnection& entry) {
        return !entry.headComplete && now - entry.acceptedNs >= kSilentGraceNs;
    };
    // Most rounds have nothing to look at: no connection waits that long.
    if (std::ranges::none_of(pending_, mayBeClosed)) return;
    // Each address over the cap loses its oldest waiting connections first,
    // except those whose head has arrived by now.
    std::ranges::sort(pending_, {}, &PendingConnection::acceptedNs);
    for (PendingConnection& entry : pending_) {
        if (!mayBeClosed(entry) || waitingFrom(entry.address, now) <= kWaitingPerAddress || headArrived(entry)) continue;
        socket_io::closeSocket(entry.socket);
        entry.socket = -1;
    }
    std::erase_if(pending_, [](const PendingConnection& entry) { return entry.socket < 0; });
}
