#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// RFC 6455 frame layout as this server reads and writes it.
namespace websocket {

inline constexpr uint8_t kFin = 0x80;
inline constexpr uint8_t kOpcodeMask = 0x0F;
inline constexpr uint8_t kMaskBit = 0x80;
inline constexpr uint8_t kLengthMask = 0x7F;

enum Opcode : uint8_t {
    kContinuation = 0,
    kText = 1,
    kBinary = 2,
    kClose = 8,
    kPing = 9,
    kPong = 10,
};

// A ping without payload, which asks a silent peer whether it is still there.
inline constexpr std::array<uint8_t, 2> kEmptyPing = {kFin | kPing, 0};

// A close frame without a status: how this server ends a frame connection
// at its stop or when it has no slot for it.
inline constexpr std::array<uint8_t, 2> kBareClose = {kFin | kClose, 0};

// Status codes this server closes with.
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseTooBig = 1009;

// Largest server frame header: first byte, 127 and a 64-bit length.
inline constexpr std::size_t kMaxServerHeader = 10;

// Writes the header of an unmasked server frame into the bytes directly in
// front of payload (at most kMaxServerHeader of them) and returns the
// address of its first byte. Lengths below 126 take one byte, up to 65,535
// the 16-bit form, above that the 64-bit form; all big-endian.
uint8_t* writeFrameHeader(uint8_t* payload, uint64_t length, uint8_t firstByte);

} // namespace websocket
