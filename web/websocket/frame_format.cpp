/*
 * Builds a frame header backwards from the payload, so header and payload lie contiguous without
 * the payload being moved.
 */
#include "web/websocket/frame_format.h"

namespace websocket {

namespace {

uint8_t* writeBigEndian(uint8_t* end, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        *--end = static_cast<uint8_t>(value);
        value >>= 8;
    }
    return end;
}

} // namespace

uint8_t* writeFrameHeader(uint8_t* payload, uint64_t length, uint8_t firstByte)
{
    uint8_t* at = payload;
    if (length < 126) {
        *--at = static_cast<uint8_t>(length);
    } else if (length <= 0xFFFF) {
        // The length goes in before its marker because writing runs backwards: 300 ends up as 126,
        // 1, 44.
        at = writeBigEndian(at, length, 2);
        *--at = 126;
    } else {
        at = writeBigEndian(at, length, 8);
        *--at = 127;
    }
    *--at = firstByte;
    return at;
}

} // namespace websocket
