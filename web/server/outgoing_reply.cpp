/*
 * Queues a reply as a row of pieces and writes them to a socket in order, in rounds of bounded
 * work. The append calls add pieces at the back; sendSome works on the piece at first_, and sent_
 * counts what has gone of that piece's bytes or current chunk. A file or source is refilled
 * through nextChunk only once its chunk is out. heldBytes_ falls again as chunks are replaced and
 * pieces dropped, while totalBytes_ goes on counting what was sent.
 */
#include "web/server/outgoing_reply.h"

#include "web/server/server_limits.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

OutgoingReply::~OutgoingReply()
{
    release();
}

OutgoingReply::OutgoingReply(OutgoingReply&& other) noexcept
{
    *this = std::move(other);
}

OutgoingReply& OutgoingReply::operator=(OutgoingReply&& other) noexcept
{
    if (this == &other) return *this;
    release();
    pieces_ = std::move(other.pieces_);
    // Descriptors are plain numbers that a move leaves behind, so other is emptied explicitly: its
    // destructor must find none to close.
    other.pieces_.clear();
    first_ = std::exchange(other.first_, 0);
    sent_ = std::exchange(other.sent_, 0);
    heldBytes_ = std::exchange(other.heldBytes_, 0);
    totalBytes_ = std::exchange(other.totalBytes_, 0);
    return *this;
}

void OutgoingReply::release()
{
    // Starts at first_ because dropFirst has already closed the descriptors before it.
    for (std::size_t i = first_; i < pieces_.size(); ++i)
        if (pieces_[i].file >= 0) ::close(pieces_[i].file);
    pieces_.clear();
    first_ = 0;
    sent_ = 0;
    heldBytes_ = 0;
    totalBytes_ = 0;
}

void OutgoingReply::append(const void* data, std::size_t n)
{
    if (n == 0) return;
    // Bytes join the last piece only if it holds plain bytes of its own. In a chunked piece the
    // next chunk would overwrite them, and beside lasting bytes they would hide those, since
    // unsentBytes looks at own first.
    if (pieces_.size() == first_ || pieces_.back().chunked() || !pieces_.back().lasting.empty()) pieces_.emplace_back();
    pieces_.back().own.append(static_cast<const char*>(data), n);
    heldBytes_ += n;
    totalBytes_ += static_cast<int64_t>(n);
}

void OutgoingReply::appendLasting(const void* data, std::size_t n)
{
    if (n == 0) return;
    pieces_.emplace_back().lasting = std::string_view(static_cast<const char*>(data), n);
    totalBytes_ += static_cast<int64_t>(n);
}

void OutgoingReply::appendFile(int fd, int64_t length)
{
    Piece& piece = pieces_.emplace_back();
    piece.file = fd;
    piece.fileLeft = length;
    totalBytes_ += length;
}

void OutgoingReply::appendSource(std::unique_ptr<ReplySource> source)
{
    pieces_.emplace_back().source = std::move(source);
}

void OutgoingReply::appendReply(OutgoingReply&& other)
{
    for (std::size_t i = other.first_; i < other.pieces_.size(); ++i) pieces_.push_back(std::move(other.pieces_[i]));
    heldBytes_ += other.heldBytes_;
    totalBytes_ += other.totalBytes_;
    // The moved pieces still carry their descriptor numbers, so they go before release, which
    // would otherwise close files that now belong to this reply.
    other.pieces_.clear();
    other.release();
}

std::string_view OutgoingReply::unsentBytes(const Piece& piece) const
{
    const std::string_view bytes = piece.own.empty() ? piece.lasting : std::string_view(piece.own);
    return bytes.substr(std::min(sent_, bytes.size()));
}

bool OutgoingReply::nextChunk(Piece& piece, std::size_t& work)
{
    // The chunk is out: the next one replaces it.
    heldBytes_ -= piece.own.size();
    piece.own.clear();
    sent_ = 0;
    // Charged as a full chunk before the step runs, whatever it yields.
    work += kChunk;
    const bool more = piece.source != nullptr ? nextMade(piece) : nextRead(piece);
    heldBytes_ += piece.own.size();
    return more;
}

bool OutgoingReply::nextMade(Piece& piece)
{
    if (!piece.source->next(piece.own)) return false;
    // A source's length is not known ahead, so the total grows with each step, and with it the
    // deadline the listener derives from totalBytes.
    totalBytes_ += static_cast<int64_t>(piece.own.size());
    return true;
}

bool OutgoingReply::nextRead(Piece& piece)
{
    if (piece.fileLeft <= 0) return false;
    // With full reads, a file length of 40000 goes out as chunks of 16384, 16384 and 7232.
    piece.own.resize(static_cast<std::size_t>(std::min<int64_t>(piece.fileLeft, kChunk)));
    ssize_t got;
    do {
        got = ::read(piece.file, piece.own.data(), piece.own.size());
    } while (got < 0 && errno == EINTR);
    // A file that shrank or failed ends the reply short: the peer sees the close.
    piece.own.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    piece.fileLeft = got > 0 ? piece.fileLeft - got : 0;
    return !piece.own.empty();
}

void OutgoingReply::dropFirst()
{
    Piece& piece = pieces_[first_];
    if (piece.file >= 0) ::close(piece.file);
    heldBytes_ -= piece.own.size();
    // The place stays in the vector until the last piece is gone, so the other indexes hold;
    // putting an empty piece there destroys a source at once.
    piece = Piece{};
    ++first_;
    sent_ = 0;
    if (first_ == pieces_.size()) {
        pieces_.clear();
        first_ = 0;
    }
}

OutgoingReply::Progress OutgoingReply::sendSome(int socket)
{
    // Bytes sent, read from a file or made by a source in this call.
    std::size_t work = 0;
    while (first_ < pieces_.size()) {
        // Checked before each step, so a chunk fetched just below the limit overshoots it by less
        // than kChunk.
        if (work >= server_limits::kReplyBytesPerRound) return Progress::Blocked;
        Piece& piece = pieces_[first_];
        const std::string_view bytes = unsentBytes(piece);
        // Empty means a plain piece that is sent, or a chunk that is out or not fetched yet: the
        // first chunk of a file or source comes this way too.
        if (bytes.empty()) {
            // A source's step may make nothing (lines that show nothing): it still counts as work.
            if (!piece.chunked() || !nextChunk(piece, work)) dropFirst();
            continue;
        }
        // The check at the top of the loop leaves work below the limit, so the subtraction cannot
        // wrap and length is above 0.
        const std::size_t length = std::min(bytes.size(), server_limits::kReplyBytesPerRound - work);
        const ssize_t sent = ::send(socket, bytes.data(), length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            sent_ += static_cast<std::size_t>(sent);
            work += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Progress::Blocked : Progress::Failed;
    }
    return Progress::Done;
}
