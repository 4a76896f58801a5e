/*
 * Turns the pieces of a reply into bytes on the socket or into a kept reply, depending on the
 * mode. Text and frames end in sendRaw, which sends in Direct mode and otherwise appends to kept_;
 * files and sources go through sendChunked, which makes the same choice. startConnection comes
 * first and sets Direct; queueReplies, holdSends and sendHeld then move between the modes.
 * Buffered text gathers behind kHeaderRoom, so a frame header can go in front without moving the
 * payload.
 */
#include "web/server/reply_writer.h"

#include "platform/clock.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/websocket/frame_format.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr std::string_view kCacheableLines = "Cache-Control: hmax-age=3600\r\n";
constexpr std::string_view kNoCacheLines =
    "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n";
constexpr std::string_view kStatusHeaderBlock = "Content-Type: text/html\r\n\r\n";

// Only the first frame of a message names its type; later ones are continuations. A text sent in
// three frames gets its opcode, then kContinuation, then kContinuation with kFin.
uint8_t firstByte(bool messageOpen, uint8_t opcode, bool final)
{
    const uint8_t code = messageOpen ? static_cast<uint8_t>(websocket::kContinuation) : opcode;
    return static_cast<uint8_t>(code | (final ? websocket::kFin : 0));
}

} // namespace

ReplyWriter::ReplyWriter() : buffer_(std::make_unique<uint8_t[]>(kOutputBufferSize)) {}

void ReplyWriter::startConnection(int socket, int cutEvent)
{
    socket_ = socket;
    cutEvent_ = cutEvent;
    writePos_ = kHeaderRoom;
    messageOpen_ = false;
    mode_ = Mode::Direct;
    heldCut_ = false;
    kept_ = OutgoingReply();
    startReply();
}

void ReplyWriter::queueReplies()
{
    mode_ = Mode::Queued;
}

void ReplyWriter::sendDirectly()
{
    // sendHeld writes kept bytes only in Holding mode and then switches to Direct, so a queued
    // reply has to pass through Holding to go out.
    mode_ = Mode::Holding;
    sendHeld();
}

OutgoingReply ReplyWriter::takeQueued()
{
    heldCut_ = false;
    return std::exchange(kept_, OutgoingReply());
}

void ReplyWriter::holdSends()
{
    if (mode_ == Mode::Direct) mode_ = Mode::Holding;
}

bool ReplyWriter::sendHeld()
{
    if (mode_ == Mode::Holding) {
        mode_ = Mode::Direct;
        if (!kept_.empty()) socket_io::sendReply(socket_, kept_, deadlineFor(kept_.totalBytes()), cutEvent_);
        kept_ = OutgoingReply();
    }
    // Reading the flag also clears it, so a cut is reported once and the next reply starts without
    // it.
    return !std::exchange(heldCut_, false);
}

void ReplyWriter::dropHeld()
{
    if (mode_ == Mode::Holding) mode_ = Mode::Direct;
    kept_ = OutgoingReply();
    heldCut_ = false;
}

int64_t ReplyWriter::deadlineFor(int64_t n) const
{
    using namespace server_limits;
    if (deadlineNs_ == 0) deadlineNs_ = platform::monotonicNanoseconds() + kReplyTimeFloorNs;
    // The time adds up over the sends of one reply: after pieces of 1000 and 500 bytes the
    // deadline is the first send's time plus the floor plus the allowance for both.
    deadlineNs_ += slowestReadingNs(n);
    return deadlineNs_;
}

bool ReplyWriter::keep(std::size_t n) const
{
    // Once one piece is refused, later ones that ask here are too, even if they would fit, so no
    // smaller piece slips in after a gap.
    if (heldCut_ || kept_.heldBytes() + n > kHeldLimit) heldCut_ = true;
    return !heldCut_;
}

long ReplyWriter::sendText(std::string_view text) const
{
    return sendRaw(text.data(), text.size());
}

long ReplyWriter::sendRaw(const void* data, std::size_t n) const
{
    if (mode_ == Mode::Direct)
        return socket_io::sendAll(socket_, data, n, deadlineFor(static_cast<int64_t>(n)), cutEvent_);
    if (!keep(n)) return -1;
    kept_.append(data, n);
    return static_cast<long>(n);
}

long ReplyWriter::sendLasting(const void* data, std::size_t n) const
{
    if (mode_ == Mode::Direct) return sendRaw(data, n);
    kept_.appendLasting(data, n);
    return static_cast<long>(n);
}

long ReplyWriter::sendFile(int fd, int64_t length) const
{
    OutgoingReply file;
    file.appendFile(fd, length);
    return sendChunked(std::move(file), length) ? static_cast<long>(length) : -1;
}

bool ReplyWriter::sendSource(std::unique_ptr<ReplySource> source) const
{
    OutgoingReply made;
    made.appendSource(std::move(source));
    return sendChunked(std::move(made), 0);
}

bool ReplyWriter::sendChunked(OutgoingReply&& reply, int64_t length) const
{
    if (mode_ != Mode::Direct) {
        kept_.appendReply(std::move(reply));
        return true;
    }
    if (socket_io::cutIfSignalled(socket_, cutEvent_)) return false;
    // A source's bytes move the deadline as they are made.
    int64_t deadline = deadlineFor(length);
    for (int64_t counted = reply.totalBytes();;) {
        const OutgoingReply::Progress progress = reply.sendSome(socket_);
        if (progress != OutgoingReply::Progress::Blocked) return progress == OutgoingReply::Progress::Done;
        // The total grows while a source makes its bytes, so only the growth since the last look
        // is added; counting the whole total again would stretch the deadline at every wait.
        deadline = deadlineFor(reply.totalBytes() - counted);
        counted = reply.totalBytes();
        if (!socket_io::waitForRoom(socket_, deadline, cutEvent_)) return false;
    }
}

long ReplyWriter::sendHeader(std::string_view contentType, bool cacheable) const
{
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: ";
    head.append(contentType).append("\r\n").append(cacheable ? kCacheableLines : kNoCacheLines);
    if (contentType.starts_with("text/html")) head.append(kHtmlPageLines);
    head.append("\r\n");
    return sendText(head);
}

void ReplyWriter::appendText(bool framed, std::string_view text)
{
    // A text longer than the buffer goes out in pieces, so nothing is written
    // past its end.
    while (!text.empty()) {
        // Flushing before the copy keeps writePos_ below kFlushThreshold. With writePos_ at 524000
        // and 1000 bytes to add, the sum 525000 passes 524288, so the old text goes out and the
        // new one starts at 18.
        if (writePos_ + text.size() >= kFlushThreshold) sendBuffered(framed, false);
        const std::size_t piece = std::min(text.size(), kFlushThreshold - 1 - writePos_);
        std::memcpy(buffer_.get() + writePos_, text.data(), piece);
        writePos_ += piece;
        text.remove_prefix(piece);
    }
}

void ReplyWriter::flushOutput(bool framed, bool final)
{
    sendBuffered(framed, final);
}

void ReplyWriter::sendBuffered(bool framed, bool final)
{
    uint8_t* payload = buffer_.get() + kHeaderRoom;
    const std::size_t length = writePos_ - kHeaderRoom;
    writePos_ = kHeaderRoom;
    if (!framed) {
        sendRaw(payload, length);
        return;
    }
    // The returned pointer lies in the header room, as far before the payload as the header is
    // long, so one send covers both.
    const uint8_t* frame = websocket::writeFrameHeader(payload, length, firstByte(messageOpen_, websocket::kText, final));
    messageOpen_ = !final;
    sendRaw(frame, static_cast<std::size_t>(payload + length - frame));
}

long ReplyWriter::sendWebSocketFrame(bool framed, uint8_t* payload, std::size_t length, bool final, uint16_t tag)
{
    if (!framed) return sendRaw(payload, length);
    uint8_t* start = payload;
    // Written back to front, the tag lands high byte first: 403 is 0x0193 and goes out as 01 93.
    // Continuation frames carry none.
    if (!messageOpen_) {
        *--start = static_cast<uint8_t>(tag);
        *--start = static_cast<uint8_t>(tag >> 8);
    }
    const std::size_t frameLength = static_cast<std::size_t>(payload + length - start);
    const uint8_t* frame =
        websocket::writeFrameHeader(start, frameLength, firstByte(messageOpen_, websocket::kBinary, final));
    messageOpen_ = !final;
    return sendRaw(frame, static_cast<std::size_t>(payload + length - frame));
}

long ReplyWriter::sendStatusReply(bool framed, int status, std::string_view reason, std::string_view body)
{
    if (!framed) {
        sendText("HTTP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n");
        sendText(kStatusHeaderBlock);
        return sendText(body);
    }
    // The body with its NUL sits at the payload start; an odd length takes the NUL along.
    const std::size_t limit = kOutputBufferSize - kHeaderRoom - 1;
    const std::size_t bodyLength = std::min(body.size(), limit);
    uint8_t* payload = buffer_.get() + kHeaderRoom;
    std::memcpy(payload, body.data(), bodyLength);
    payload[bodyLength] = 0;
    // Five body bytes and the NUL make 6, all sent; with four, 5 rounds down to 4 and the NUL
    // stays behind.
    const std::size_t evenLength = (bodyLength + 1) & ~std::size_t{1};
    return sendWebSocketFrame(true, payload, evenLength, true, static_cast<uint16_t>(status));
}
