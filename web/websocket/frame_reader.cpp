/*
 * Reads one client frame from a byte source in stages: two header bytes, the extended length, the
 * key, then the payload, the header bytes telling how much follows. The stages land back to back
 * in the caller's buffer, and the payload is unmasked there. A failed read or a rejected header
 * returns early with a kind and a first byte but no payload.
 */
#include "web/websocket/frame_reader.h"

#include "web/websocket/frame_format.h"

namespace websocket {

namespace {

constexpr std::size_t kFakePayload = 8;
constexpr std::size_t kMaxControlPayload = 125;

uint64_t readBigEndian(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

bool isServedOpcode(uint8_t opcode)
{
    return opcode == kText || opcode == kBinary || opcode == kClose || opcode == kPing || opcode == kPong;
}

FrameKind kindOf(uint8_t opcode)
{
    switch (opcode) {
    case kPing: return FrameKind::Ping;
    case kPong: return FrameKind::Pong;
    case kClose: return FrameKind::Close;
    default: return FrameKind::Request;
    }
}

ClientFrame fail(FrameKind kind, uint8_t firstByte)
{
    ClientFrame frame;
    frame.kind = kind;
    frame.firstByte = firstByte;
    return frame;
}

} // namespace

ClientFrame readClientFrame(ByteSource& source, uint8_t* buffer, bool fakeForm)
{
    // Only this read is marked as a frame start; the later ones are inside a frame already begun,
    // where the peer may not idle.
    if (!source.receive(buffer, 2, true)) return fail(FrameKind::Failed, 0);
    const uint8_t first = buffer[0];
    const bool masked = (buffer[1] & kMaskBit) != 0;
    uint8_t opcode = first & kOpcodeMask;
    uint8_t lengthCode = buffer[1] & kLengthMask;
    if (fakeForm) {
        opcode = kText;
        // The length bits sent are ignored, so a fake frame takes 2 + 4 + 8 = 14 bytes.
        lengthCode = kFakePayload;
    } else {
        if (!isServedOpcode(opcode)) return fail(FrameKind::Refused, first);
        if (!masked) return fail(FrameKind::Unmasked, first);
    }

    const std::size_t lengthBytes = lengthCode == 126 ? 2 : lengthCode == 127 ? 8 : 0;
    if (lengthBytes > 0 && !source.receive(buffer + 2, lengthBytes, false)) return fail(FrameKind::Failed, first);
    const uint64_t length = lengthBytes == 0 ? lengthCode : readBigEndian(buffer + 2, static_cast<int>(lengthBytes));
    // Refused before anything more is read: the length alone decides.
    const bool control = (opcode & 0x08) != 0;
    // This bound also keeps the payload and its NUL inside kFrameBufferSize.
    if (length > kMaxFramePayload || (control && length > kMaxControlPayload))
        return fail(FrameKind::TooLarge, first);

    // A fake frame carries four key bytes even with its mask bit clear; unread, they would be
    // taken for the payload's start.
    const std::size_t keyBytes = (fakeForm || masked) ? 4 : 0;
    if (keyBytes > 0 && !source.receive(buffer + 2 + lengthBytes, keyBytes, false)) return fail(FrameKind::Failed, first);
    const std::size_t extra = lengthBytes + keyBytes;

    uint8_t* payload = buffer + 2 + extra;
    if (length > 0 && !source.receive(payload, static_cast<std::size_t>(length), false))
        return fail(FrameKind::Failed, first);
    payload[length] = 0;
    if (masked) {
        // The key is the four bytes directly in front of the payload; payload byte 5 is XORed with
        // key[1].
        const uint8_t* key = payload - 4;
        for (std::size_t i = 0; i < length; ++i) payload[i] ^= key[i % 4];
    }

    ClientFrame frame;
    frame.kind = kindOf(opcode);
    frame.firstByte = first;
    frame.payload = payload;
    frame.length = static_cast<std::size_t>(length);
    return frame;
}

} // namespace websocket
