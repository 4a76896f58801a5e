#include "web/server/outgoing_reply.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// A file goes out in chunks of this size: a slow reader of a large file
// costs one chunk.
constexpr std::size_t kFileChunk = 16384;

} // namespace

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
    other.pieces_.clear();
    first_ = std::exchange(other.first_, 0);
    sent_ = std::exchange(other.sent_, 0);
    heldBytes_ = std::exchange(other.heldBytes_, 0);
    totalBytes_ = std::exchange(other.totalBytes_, 0);
    return *this;
}

void OutgoingReply::release()
{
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
    other.pieces_.clear();
    other.release();
}

std::string_view OutgoingReply::nextBytes(Piece& piece)
{
    if (!piece.chunked()) {
        const std::string_view bytes = piece.own.empty() ? piece.lasting : std::string_view(piece.own);
        return bytes.substr(std::min(sent_, bytes.size()));
    }
    if (sent_ < piece.own.size()) return std::string_view(piece.own).substr(sent_);
    // The chunk is out: the next one replaces it.
    heldBytes_ -= piece.own.size();
    piece.own.clear();
    sent_ = 0;
    const bool more = nextChunk(piece);
    heldBytes_ += piece.own.size();
    return more ? std::string_view(piece.own) : std::string_view();
}

bool OutgoingReply::nextChunk(Piece& piece)
{
    if (piece.source != nullptr) {
        while (piece.own.empty())
            if (!piece.source->next(piece.own)) return false;
        totalBytes_ += static_cast<int64_t>(piece.own.size());
        return true;
    }
    if (piece.fileLeft <= 0) return false;
    piece.own.resize(static_cast<std::size_t>(std::min<int64_t>(piece.fileLeft, kFileChunk)));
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
    while (first_ < pieces_.size()) {
        const std::string_view bytes = nextBytes(pieces_[first_]);
        if (bytes.empty()) {
            dropFirst();
            continue;
        }
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            sent_ += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Progress::Blocked : Progress::Failed;
    }
    return Progress::Done;
}
