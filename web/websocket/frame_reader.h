#pragma once

#include <cstddef>
#include <cstdint>

namespace websocket {

// Requests carried in frames become request paths of at most this many bytes;
// a longer frame is closed with status 1009.
inline constexpr std::size_t kMaxFramePayload = 32768;
// Header bytes in front of the payload at most: two, eight length bytes and the key.
inline constexpr std::size_t kMaxClientHeader = 14;
// What the reading buffer must hold: the largest header, payload and a NUL.
inline constexpr std::size_t kFrameBufferSize = kMaxClientHeader + kMaxFramePayload + 1;

// Where frames come from. receive fills exactly n bytes or reports failure
// (peer gone, stop, time-out); frameStart marks the first bytes of a frame,
// where a connection may idle.
class ByteSource {
public:
    virtual bool receive(uint8_t* into, std::size_t n, bool frameStart) = 0;

protected:
    ~ByteSource() = default;
};

enum class FrameKind {
    Request,   // text or binary: the payload is a request path
    Ping,
    Pong,
    Close,
    Failed,    // the input ended or failed: close without a status
    Refused,   // continuation or reserved opcode: close without a status
    Unmasked,  // a client frame without a mask: close with 1002
    TooLarge,  // payload beyond kMaxFramePayload, or a control frame beyond 125: close with 1009 or 1002
};

struct ClientFrame {
    FrameKind kind = FrameKind::Failed;
    uint8_t firstByte = 0;
    uint8_t* payload = nullptr; // unmasked in place and followed by a NUL
    std::size_t length = 0;
};

// Reads one client frame into buffer (kFrameBufferSize bytes). The masking key
// is read only when the mask bit is set. A fake-form frame (connections opened
// with the fake keyword) is two header bytes, four key bytes and eight payload
// bytes, always a request, unmasked only when its mask bit is set.
ClientFrame readClientFrame(ByteSource& source, uint8_t* buffer, bool fakeForm);

} // namespace websocket
