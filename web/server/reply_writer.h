#pragma once

#include "web/server/outgoing_reply.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The reply side of one worker's connection: the fixed texts, the 200 head,
// the output buffer whose first 18 bytes stay free for a WebSocket frame
// header, and the binary frame writer with its 2-byte tag. The framing switch
// of each call is the connection's "upgraded" flag: only a connection that
// completed the handshake gets frames; every other reply goes out raw.
// A connection that carries one request queues its reply: the worker is free
// as soon as the reply is built, and the listener writes it as the peer takes
// it. A frame connection sends on the worker's thread. Send failures are not
// reported: a peer that went away is noticed by the next receive. Each reply
// has a deadline: the floor from its first byte on, and more time for each
// byte (server_limits); a peer that has not taken it by then gets no more
// bytes.
class ReplyWriter {
public:
    static constexpr std::size_t kOutputBufferSize = 526336;
    static constexpr std::size_t kHeaderRoom = 18;
    static constexpr std::size_t kFlushThreshold = 524288;
    // Eight times the output buffer: far more than a reply the interface
    // asks for, and a bound on what a request crafted for a huge reply costs
    // in memory, queued or held (a file's bytes or those inside the
    // executable do not count).
    static constexpr std::size_t kHeldLimit = 8 * kOutputBufferSize;
    // What an HTML page's head adds: its requests carry a Referer to this
    // origin only (the proof of origin where a browser sends no
    // Sec-Fetch-Site), and no other site may show it in a frame.
    static constexpr std::string_view kHtmlPageLines =
        "Referrer-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'self'\r\nX-Frame-Options: "
        "SAMEORIGIN\r\n";

    ReplyWriter();

    // A new connection: empty buffer, no message open, a new reply, sent at
    // once. Once cutEvent is readable, the sends cut the connection instead
    // (socket_io); -1: never.
    void startConnection(int socket, int cutEvent = -1);
    // From now on the connection's replies are queued, up to kHeldLimit, for
    // takeQueued; a reply that outgrew the limit is cut short there.
    void queueReplies();
    // Sends what was queued and sends every further reply at once.
    void sendDirectly();
    OutgoingReply takeQueued();
    int socket() const { return socket_; }
    // The next send starts a new reply, with a deadline of its own.
    void startReply() { deadlineNs_ = 0; }
    // While the server mutex is held, sends are kept (up to kHeldLimit) and
    // go out once it is released, so that no reader that takes its reply
    // slowly holds the mutex (a queued reply stays queued). sendHeld is false
    // when the reply outgrew the limit: it was cut short, and the connection
    // must end.
    void holdSends();
    bool sendHeld();
    // Forgets what was kept, held or queued: the reply is dropped.
    void dropHeld();

    long sendText(std::string_view text) const;
    long sendRaw(const void* data, std::size_t n) const;
    // Bytes that live as long as the process: a queued reply refers to them.
    long sendLasting(const void* data, std::size_t n) const;
    // Takes the descriptor of a regular file and sends length bytes of it.
    long sendFile(int fd, int64_t length) const;
    // Sends what the source makes; false when the peer did not take it all.
    bool sendSource(std::unique_ptr<ReplySource> source) const;
    // "HTTP/1.0 200 OK" with the content type and the caching or no-cache
    // lines; an HTML page's head adds its referrer and framing policies.
    long sendHeader(std::string_view contentType, bool cacheable) const;

    // Buffered text reply: resetOutput, appendText..., one flushOutput(final).
    void resetOutput() { writePos_ = kHeaderRoom; }
    void appendText(bool framed, std::string_view text);
    void flushOutput(bool framed, bool final);

    // One binary frame of payload (which must have 12 writable bytes in front
    // of it, as the output buffer gives from byte 30 on); the first frame of a
    // message carries tag in front of the payload.
    long sendWebSocketFrame(bool framed, uint8_t* payload, std::size_t length, bool final, uint16_t tag);

    // An error reply: status line, fixed header block and body; framed, one
    // binary frame whose tag is the status and whose payload is the body
    // padded to an even length.
    long sendStatusReply(bool framed, int status, std::string_view reason, std::string_view body);

    uint8_t* outputBuffer() { return buffer_.get(); }
    std::size_t writePos() const { return writePos_; }
    bool messageOpen() const { return messageOpen_; }

private:
    void sendBuffered(bool framed, bool final);
    // The reply's deadline, moved on by the time n more bytes may take.
    int64_t deadlineFor(int64_t n) const;
    // Keeps bytes for later; false (and the reply cut) beyond kHeldLimit.
    bool keep(std::size_t n) const;
    // Sends a reply of files and sources at once (within the deadline for
    // length bytes), or keeps it.
    bool sendChunked(OutgoingReply&& reply, int64_t length) const;

    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t writePos_ = kHeaderRoom;
    bool messageOpen_ = false;
    int socket_ = -1;
    int cutEvent_ = -1;
    // Monotonic nanoseconds; 0 until the reply's first send. Every send
    // moves it, also through the const send calls of the route handlers.
    mutable int64_t deadlineNs_ = 0;
    // Sends go out at once, are held while the server mutex is, or are queued.
    enum class Mode { Direct, Holding, Queued };
    Mode mode_ = Mode::Direct;
    // The kept sends, and whether one of them was dropped at the limit.
    mutable bool heldCut_ = false;
    mutable OutgoingReply kept_;
};
