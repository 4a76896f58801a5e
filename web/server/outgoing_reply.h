#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bytes a reply makes as they are taken, a piece at a time: a page drawn
// from a file, which is then never held whole.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    // Appends the next piece to into, made from at most OutgoingReply::kChunk
    // bytes of input, so that a step costs little whatever it reads; the
    // piece may be empty. False when there is none.
    virtual bool next(std::string& into) = 0;
};

// The bytes of one reply that a worker has built and the listener writes as
// the peer takes them: bytes of its own, bytes that live as long as the
// process (the files held inside the executable), and the rest of an open
// file or a source, read a chunk at a time so that a large file is never
// held whole.
class OutgoingReply {
public:
    // A file goes out in chunks of this size: a slow reader of a large file
    // costs one chunk.
    static constexpr std::size_t kChunk = 16384;

    OutgoingReply() = default;
    ~OutgoingReply();
    OutgoingReply(OutgoingReply&& other) noexcept;
    OutgoingReply& operator=(OutgoingReply&& other) noexcept;
    OutgoingReply(const OutgoingReply&) = delete;
    OutgoingReply& operator=(const OutgoingReply&) = delete;

    void append(const void* data, std::size_t n);
    // data must outlive the reply.
    void appendLasting(const void* data, std::size_t n);
    // Takes the descriptor; length bytes of it are sent from where it stands.
    void appendFile(int fd, int64_t length);
    void appendSource(std::unique_ptr<ReplySource> source);
    // Takes the pieces of other still to go.
    void appendReply(OutgoingReply&& other);

    // What the reply holds in memory (its own bytes and a file chunk): what
    // it costs while its peer has not taken it.
    std::size_t heldBytes() const { return heldBytes_; }
    // Every byte of the reply, sent or not; a source's count once made.
    int64_t totalBytes() const { return totalBytes_; }
    bool empty() const { return pieces_.empty(); }

    // Sends what the socket takes now without waiting, at most about
    // server_limits::kReplyBytesPerRound of work (bytes sent, read or made):
    // Blocked when the rest waits for a later call, because the socket takes
    // no more now or because this call's share is spent.
    enum class Progress { Done, Blocked, Failed };
    Progress sendSome(int socket);

private:
    struct Piece {
        std::string own;
        std::string_view lasting;
        int file = -1;
        int64_t fileLeft = 0;
        std::unique_ptr<ReplySource> source;
        // A file or a source: own holds its current chunk.
        bool chunked() const { return file >= 0 || source != nullptr; }
    };
    // The bytes of the piece still to go (of its current chunk, for a file
    // or a source).
    std::string_view unsentBytes(const Piece& piece) const;
    // Replaces a sent chunk by the next one, counting its cost into work;
    // false when there is none. The next chunk of a source may be empty.
    bool nextChunk(Piece& piece, std::size_t& work);
    bool nextMade(Piece& piece);
    bool nextRead(Piece& piece);
    void dropFirst();
    void release();

    std::vector<Piece> pieces_;
    std::size_t first_ = 0;
    // Bytes of the first piece already sent (of its chunk, for a file).
    std::size_t sent_ = 0;
    std::size_t heldBytes_ = 0;
    int64_t totalBytes_ = 0;
};
