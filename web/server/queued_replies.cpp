#include "web/server/address_shares.h"
#include "web/server/http_server.h"
#include "web/server/queued_bytes_order.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/websocket/frame_format.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <functional>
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

void HttpServer::resetBeyondQueuedBounds()
{
    // Every reply a worker hands back is counted here, whatever the queued
    // bytes were when its head was handed over, so the bounds hold for what
    // the listener keeps (the replies being built hold at most
    // ReplyWriter::kHeldLimit each, one per worker).
    std::vector<QueuedReply> queued;
    queued.reserve(writing_.size());
    for (const WritingConnection& entry : writing_)
        queued.push_back({entry.address, static_cast<int64_t>(entry.reply.heldBytes()), entry.startedNs});
    std::vector<std::size_t> resets = repliesBeyondQueuedBounds(queued, kQueuedBytesPerAddress, kQueuedBytes);
    // From the last place down, so that the entry moved into a reset one's
    // place is never one still to be reset.
    std::ranges::sort(resets, std::greater<>());
    for (const std::size_t place : resets) resetWriting(place);
}

bool HttpServer::resetOldestReply(std::span<const uint32_t> addresses)
{
    const auto oldest = std::ranges::min_element(writing_, {}, [addresses](const WritingConnection& entry) {
        return isAmong(addresses, entry.address) ? entry.startedNs : INT64_MAX;
    });
    if (oldest == writing_.end() || !isAmong(addresses, oldest->address)) return false;
    resetWriting(static_cast<std::size_t>(oldest - writing_.begin()));
    return true;
}

void HttpServer::resetWriting(std::size_t place)
{
    // What the reader has not taken is dropped at once, as at the deadline.
    socket_io::resetSocket(writing_[place].socket);
    writing_[place] = std::move(writing_.back());
    writing_.pop_back();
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
