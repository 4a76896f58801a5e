#include "web/server/connection_handler.h"

#include "web/server/http_server.h"
#include "web/server/origin_refusal.h"
#include "web/server/busy_page.h"
#include "web/server/refusal_page.h"
#include "web/server/request_head.h"
#include "web/server/request_origin.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/server/worker_connection.h"
#include "web/websocket/frame_format.h"
#include "web/websocket/websocket_accept.h"
#include "web/websocket/websocket_handshake.h"

#include <chrono>
#include <utility>

namespace {

using server_limits::kHeadTime;

constexpr std::string_view kBadRequest =
    "HTTP/1.0 400 BAD REQUEST\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nBad request";

} // namespace

ConnectionHandler::ConnectionHandler(HttpServer& server, WorkerConnection& worker, int workerIndex)
    : server_(server), worker_(worker), workerIndex_(workerIndex)
{
}

ConnectionHandler::~ConnectionHandler()
{
    if (holdsFrameSlot_) server_.frameSlots().release(workerIndex_);
}

void ConnectionHandler::serve()
{
    worker_.reply.startConnection(worker_.socket, server_.workersCut());
    // One request, one reply: the listener writes it once it is built.
    worker_.reply.queueReplies();
    const SilentFrames resumed = std::exchange(worker_.resumed, SilentFrames::None);
    if (resumed != SilentFrames::None) {
        resumeFrames(resumed);
        return;
    }
    char* buffer = worker_.requestBuffer.get();
    const std::size_t received = readHead();
    // A head cut at the limit lost its headers, and with them what tells
    // another site's request from ours: it is never served.
    if (headEnd_ == 0) {
        if (received == request_head::kHeadLimit) worker_.reply.sendText(kHeadTooLargeReply);
        return;
    }
    const std::string_view head(buffer, received);
    const request_head::RequestLine line = request_head::parseRequestLine(head);
    if (!line.valid) return;
    const std::string_view path = head.substr(line.pathStart, line.pathEnd - line.pathStart);
    // The headers end with the head: bytes of a first frame after it are no header.
    const std::string_view afterPath = head.substr(line.pathEnd, headEnd_ - line.pathEnd);
    if (!request_head::hasWellFormedHeaderLines(afterPath)) {
        worker_.reply.sendText(kBadRequest);
        return;
    }
    fakeWebSocket_ = websocket::isFakeWebSocketPath(path);
    const std::string_view key = websocket::findWebSocketKey(afterPath);
    frameMode_ = fakeWebSocket_ || !key.empty();
    if (refusesOrigin(path, afterPath)) return;
    // Frame connections were admitted as actions, with the proof.
    ownOrigin_ = frameMode_ || provesOwnOrigin(afterPath);
    if (frameMode_) {
        openFrames(key, received);
        return;
    }
    buffer[line.pathEnd] = '\0';
    serveRequest(buffer + line.pathStart);
}

bool ConnectionHandler::refusesOrigin(std::string_view path, std::string_view afterPath)
{
    // A connection in frames carries requests for every route: an action.
    const RouteKind kind = frameMode_ ? RouteKind::Action : routeKindOf(path);
    const bool foreignHost = request_head::isFromAnotherSite(afterPath, server_.machineName());
    if (!foreignHost && admitsOrigin(kind, afterPath)) return false;
    const RefusalCause cause = foreignHost ? RefusalCause::ForeignHost : RefusalCause::NoOriginProof;
    worker_.reply.sendText(originRefusalPage(cause, path));
    server_.refusals().record(cause, worker_.peer, frameMode_ ? "WebSocket" : routeNameOf(path));
    return true;
}

void ConnectionHandler::openFrames(std::string_view key, std::size_t received)
{
    if (!server_.frameSlots().hasRoom(worker_.peer)) {
        // A refused handshake is an HTTP reply; a raw-frame connection ends
        // as it ends after a failed frame.
        if (fakeWebSocket_) {
            sendClose(0);
        } else {
            worker_.reply.sendText(busyReply());
        }
        return;
    }
    if (!key.empty()) {
        const std::string accept = webSocketAcceptValue(key);
        worker_.reply.sendText(websocket::kReplyHead);
        worker_.reply.sendText(accept);
        worker_.reply.sendText(websocket::kReplyTail);
        upgraded_ = true;
    }
    const char* buffer = worker_.requestBuffer.get();
    early_.assign(buffer + headEnd_, buffer + received);
    // A frame connection whose first frame has not come yet waits for it in
    // the listener's table, which writes the handshake: a peer that upgrades
    // and stays silent holds neither a worker nor a frame slot.
    if (early_.empty()) {
        worker_.awaitsFrame = upgraded_ ? SilentFrames::WebSocket : SilentFrames::RawFrames;
        return;
    }
    runFrames();
}

void ConnectionHandler::resumeFrames(SilentFrames kind)
{
    // Frame connections were admitted as actions, with the proof.
    frameMode_ = true;
    ownOrigin_ = true;
    upgraded_ = kind == SilentFrames::WebSocket;
    fakeWebSocket_ = kind == SilentFrames::RawFrames;
    const char* buffer = worker_.requestBuffer.get();
    early_.assign(buffer, buffer + std::exchange(worker_.headBytes, 0));
    socket_io::setReceiveTimeout(worker_.socket, server_.idleSeconds());
    runFrames();
}

void ConnectionHandler::runFrames()
{
    holdsFrameSlot_ = server_.frameSlots().claim(workerIndex_, worker_.peer);
    // Frame connections that spoke first took the last slots meanwhile.
    if (!holdsFrameSlot_) {
        sendClose(0);
        return;
    }
    // A frame connection keeps its worker and sends on its thread.
    worker_.reply.sendDirectly();
    frameLoop();
}

std::size_t ConnectionHandler::readHead()
{
    char* buffer = worker_.requestBuffer.get();
    // The listener hands over a connection with its whole head already read,
    // so the receives below only serve a peer that comes without one (the
    // fuzzer's), and their time-out bounds it.
    std::size_t received = std::exchange(worker_.headBytes, 0);
    buffer[received] = '\0';
    headEnd_ = request_head::findHeadEnd(buffer, 0, received);
    socket_io::setReceiveTimeout(worker_.socket, static_cast<int>(kHeadTime.count()));
    while (headEnd_ == 0 && !server_.stopping() && received < request_head::kHeadLimit) {
        const long got = socket_io::receiveSome(worker_.socket, buffer + received, request_head::kHeadLimit - received);
        if (got <= 0) break;
        const std::size_t scanStart = received >= 4 ? received - 4 : 0;
        received += static_cast<std::size_t>(got);
        buffer[received] = '\0';
        headEnd_ = request_head::findHeadEnd(buffer, scanStart, received);
    }
    socket_io::setReceiveTimeout(worker_.socket, server_.idleSeconds());
    return received;
}

bool ConnectionHandler::receive(uint8_t* into, std::size_t n, bool frameStart)
{
    std::size_t got = 0;
    while (got < n && earlyRead_ < early_.size()) into[got++] = early_[earlyRead_++];
    while (got < n) {
        if (server_.stopping()) return false;
        const long piece = socket_io::receiveSome(worker_.socket, into + got, n - got);
        if (piece > 0) {
            got += static_cast<std::size_t>(piece);
            pingOutstanding_ = false;
            readSocket_ = true;
            continue;
        }
        // A silent peer between frames is asked whether it is still there.
        if (piece < 0 && socket_io::lastReceiveTimedOut() && frameStart && got == 0 && !pingOutstanding_) {
            worker_.reply.startReply();
            if (upgraded_) worker_.reply.sendRaw(websocket::kEmptyPing.data(), websocket::kEmptyPing.size());
            pingOutstanding_ = upgraded_;
            if (upgraded_) continue;
        }
        return false;
    }
    return true;
}

void ConnectionHandler::frameLoop()
{
    uint8_t* buffer = reinterpret_cast<uint8_t*>(worker_.requestBuffer.get());
    while (!closing_) {
        readSocket_ = false;
        const websocket::ClientFrame frame = websocket::readClientFrame(*this, buffer, fakeWebSocket_);
        worker_.reply.startReply();
        switch (frame.kind) {
        case websocket::FrameKind::Request:
            server_.frameSlots().noteRequest(workerIndex_);
            // Numbered once whole, as a head is.
            if (readSocket_) worker_.arrival = server_.requestMutex().arrive();
            serveRequest(reinterpret_cast<char*>(frame.payload));
            break;
        case websocket::FrameKind::Ping:
        case websocket::FrameKind::Pong:
        case websocket::FrameKind::Close:
            answerControlFrame(frame);
            break;
        case websocket::FrameKind::Unmasked:
            sendClose(websocket::kCloseProtocolError);
            break;
        case websocket::FrameKind::TooLarge:
            sendClose((frame.firstByte & 0x08) != 0 ? websocket::kCloseProtocolError : websocket::kCloseTooBig);
            break;
        case websocket::FrameKind::Failed:
        case websocket::FrameKind::Refused:
            sendClose(0);
            break;
        }
        if (server_.stopping()) closing_ = true;
    }
}

void ConnectionHandler::answerControlFrame(const websocket::ClientFrame& frame)
{
    // A control frame may not be fragmented: without FIN it is a protocol error.
    if ((frame.firstByte & websocket::kFin) == 0) {
        sendClose(websocket::kCloseProtocolError);
        return;
    }
    if (frame.kind == websocket::FrameKind::Pong) return;
    // The reply is built in front of the payload: the first byte and the length.
    uint8_t* start = frame.payload - 2;
    start[0] = frame.kind == websocket::FrameKind::Ping
                   ? static_cast<uint8_t>((frame.firstByte & 0xF0) | websocket::kPong)
                   : frame.firstByte;
    start[1] = static_cast<uint8_t>(frame.length);
    worker_.reply.sendRaw(start, frame.length + 2);
    if (frame.kind == websocket::FrameKind::Close) closing_ = true;
}

void ConnectionHandler::sendClose(uint16_t status)
{
    // Status 0 sends the bare close frame 0x88 0x00.
    const uint8_t length = status == 0 ? 0 : 2;
    const uint8_t frame[] = {websocket::kFin | websocket::kClose, length, static_cast<uint8_t>(status >> 8),
                             static_cast<uint8_t>(status)};
    worker_.reply.sendRaw(frame, 2u + length);
    closing_ = true;
}
