#include "web/server/address_shares.h"
#include "web/server/http_server.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/websocket/frame_format.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

// The replies the workers built, written by the listener as each peer takes
// them, so that a slow reader costs the reply's memory and never a worker;
// and the bounds on the memory they hold, of each address and of all.

namespace {

using namespace server_limits;

// The floor from the first byte, and the time a slow reader takes for the
// reply's bytes (a source's as they are made).
int64_t replyDeadline(int64_t startNs, int64_t bytes)
{
    return startNs + kReplyTimeFloorNs + slowestReadingNs(bytes);
}

} // namespace

void HttpServer::adoptFinished(int64_t now)
{
    std::vector<FinishedConnection> finished;
    {
        std::lock_guard lock(finishedMutex_);
        finished.swap(finished_);
    }
    for (FinishedConnection& connection : finished) {
        WritingConnection entry{connection.socket, connection.address, std::move(connection.reply), connection.frames,
                                connection.startedNs, 0};
        // Most replies fit the socket's buffer: they are out at once.
        if (writeSome(entry, now)) writing_.push_back(std::move(entry));
    }
    if (!finished.empty()) resetBeyondQueuedBounds();
}

void HttpServer::serveWriting(int64_t now)
{
    for (std::size_t i = writing_.size(); i-- > 0;) {
        WritingConnection& entry = writing_[i];
        if ((entry.revents == 0 && now < replyDeadline(entry.startedNs, entry.reply.totalBytes())) ||
            writeSome(entry, now))
            continue;
        writing_[i] = std::move(writing_.back());
        writing_.pop_back();
    }
}

bool HttpServer::writeSome(WritingConnection& connection, int64_t now)
{
    const OutgoingReply::Progress progress = connection.reply.sendSome(connection.socket);
    if (progress == OutgoingReply::Progress::Blocked &&
        now < replyDeadline(connection.startedNs, connection.reply.totalBytes()))
        return true;
    if (progress == OutgoingReply::Progress::Done && connection.frames != SilentFrames::None) {
        awaitFirstFrame(connection.socket, connection.address, connection.frames, now);
    } else if (progress == OutgoingReply::Progress::Done) {
        // A close with input still unread resets the connection, and the
        // reset throws away every reply byte the peer has not taken yet. So
        // the connection is only shut for sending; it lingers until the
        // peer closes, reading what it still sends.
        ::shutdown(connection.socket, SHUT_WR);
        linger(connection.socket, now);
    } else {
        // A reader too slow for the deadline, or one that went away: what
        // it has not taken is dropped with the connection.
        socket_io::resetSocket(connection.socket);
    }
    connection.socket = -1;
    return false;
}

AddressShares HttpServer::queuedShares() const
{
    AddressShares queued;
    for (const WritingConnection& entry : writing_)
        queued.add(entry.address, static_cast<int64_t>(entry.reply.heldBytes()));
    return queued;
}

void HttpServer::resetBeyondQueuedBounds()
{
    // Every reply a worker hands back is counted here, whatever the queued
    // bytes were when its head was handed over, so the bounds hold for what
    // the listener keeps (the replies being built hold at most
    // ReplyWriter::kHeldLimit each, one per worker). An address past its own
    // bound gives up its oldest replies; past the total, the addresses
    // holding the most give way (the oldest of their replies first), so that
    // an address holding less than its share is never the one that pays.
    AddressShares queued = queuedShares();
    std::vector<uint32_t> beyond;
    for (const WritingConnection& entry : writing_)
        if (queued.of(entry.address) > kQueuedBytesPerAddress) beyond.push_back(entry.address);
    for (const uint32_t address : beyond)
        while (queued.of(address) > kQueuedBytesPerAddress && resetOldestHolding({&address, 1}, queued)) {
        }
    while (queued.total() > kQueuedBytes) {
        const std::vector<std::vector<uint32_t>> ties = queued.tiesMostFirst();
        if (ties.empty() || !resetOldestHolding(ties.front(), queued)) break;
    }
}

bool HttpServer::resetOldestHolding(std::span<const uint32_t> addresses, AddressShares& queued)
{
    const std::optional<ResetReply> reset = resetOldestReply(addresses, true);
    if (reset) queued.take(reset->address, static_cast<int64_t>(reset->heldBytes));
    return reset.has_value();
}

std::optional<HttpServer::ResetReply> HttpServer::resetOldestReply(std::span<const uint32_t> addresses, bool holdingMemory)
{
    const auto candidate = [addresses, holdingMemory](const WritingConnection& entry) {
        return isAmong(addresses, entry.address) && (!holdingMemory || entry.reply.heldBytes() > 0);
    };
    const auto oldest = std::ranges::min_element(writing_, {}, [&candidate](const WritingConnection& entry) {
        return candidate(entry) ? entry.startedNs : INT64_MAX;
    });
    if (oldest == writing_.end() || !candidate(*oldest)) return std::nullopt;
    const ResetReply reset{oldest->address, oldest->reply.heldBytes()};
    // What the reader has not taken is dropped at once, as at the deadline.
    socket_io::resetSocket(oldest->socket);
    *oldest = std::move(writing_.back());
    writing_.pop_back();
    return reset;
}

void HttpServer::closeAtStop(int socket, SilentFrames frames, OutgoingReply* reply)
{
    if (reply != nullptr && reply->sendSome(socket) != OutgoingReply::Progress::Done) {
        // An orderly close would make the part sent look like the whole reply.
        socket_io::resetSocket(socket);
        return;
    }
    if (frames != SilentFrames::None)
        ::send(socket, websocket::kBareClose.data(), websocket::kBareClose.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    socket_io::closeSocket(socket);
}
