#pragma once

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
// Send failures are not reported: a peer that went away is noticed by the
// next receive. Each reply has a deadline: the floor from its first byte on,
// and more time for each byte (server_limits); a peer that has not taken it
// by then gets no more bytes.
class ReplyWriter {
public:
    static constexpr std::size_t kOutputBufferSize = 526336;
    static constexpr std::size_t kHeaderRoom = 18;
    static constexpr std::size_t kFlushThreshold = 524288;
    // Eight times the output buffer: far more than a reply the interface
    // asks for, and a bound on what a request crafted for a huge reply costs.
    static constexpr std::size_t kHeldLimit = 8 * kOutputBufferSize;

    ReplyWriter();

    // A new connection: empty buffer, no message open, a new reply.
    void startConnection(int socket);
    int socket() const { return socket_; }
    // The next send starts a new reply, with a deadline of its own.
    void startReply() { deadlineNs_ = 0; }
    // While the server mutex is held, sends are kept (up to kHeldLimit) and
    // go out once it is released, so that no reader that takes its reply
    // slowly holds the mutex. sendHeld is false when the reply outgrew the
    // limit: it was cut short, and the connection must end.
    void holdSends();
    bool sendHeld();

    long sendText(std::string_view text) const;
    long sendRaw(const void* data, std::size_t n) const;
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
    int64_t deadlineFor(std::size_t n) const;

    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t writePos_ = kHeaderRoom;
    bool messageOpen_ = false;
    int socket_ = -1;
    // Monotonic nanoseconds; 0 until the reply's first send. Every send
    // moves it, also through the const send calls of the route handlers.
    mutable int64_t deadlineNs_ = 0;
    // The held sends, and whether one of them was dropped at the limit.
    bool holding_ = false;
    mutable bool heldCut_ = false;
    mutable std::string held_;
};
