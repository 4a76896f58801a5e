#pragma once

#include <cstdint>

// Writes bit fields most significant bit first into consecutive bytes; every
// byte is cleared before its first bit, so a coding carries no stale bits and
// its last byte is padded with zeros. Bytes at or beyond `capacity` are never
// touched: bits that would land there are only counted, so a coding that does
// not fit still reports the length it would have had.
struct CodeBitWriter {
    uint8_t* out = nullptr;
    uint32_t capacity = 0;
    uint32_t bytePos = 0;
    uint32_t bitPos = 0; // bits of out[bytePos] in use, 0 to 8

    void start(uint8_t* buffer, uint32_t bufferCapacity)
    {
        out = buffer;
        capacity = bufferCapacity;
        bytePos = 0;
        bitPos = 0;
        clearByte(0);
    }

    uint64_t bitPosition() const { return uint64_t(bytePos) * 8 + bitPos; }

    // A write of `bits` more bits neither passes byte limit - 1 nor fills it.
    bool fits(uint32_t bits, uint32_t limit) const { return (bitPosition() + bits) / 8 < limit; }

    // The low `count` bits of value (count up to 64), most significant first.
    void write(uint64_t value, uint32_t count)
    {
        while (count > 0) {
            if (bitPos == 8) {
                ++bytePos;
                bitPos = 0;
            }
            if (bitPos == 0) clearByte(bytePos);
            const uint32_t room = 8 - bitPos;
            const uint32_t take = count < room ? count : room;
            const uint32_t piece = uint32_t(value >> (count - take)) & ((1u << take) - 1u);
            if (bytePos < capacity) out[bytePos] |= uint8_t(piece << (room - take));
            bitPos += take;
            count -= take;
        }
    }

    // `count` one bits followed by a zero bit.
    void writeUnary(uint32_t count)
    {
        for (; count >= 32; count -= 32) write(0xFFFFFFFFu, 32);
        write((uint64_t(1) << (count + 1)) - 2, count + 1);
    }

    // The length of the coding in bytes: a partly used byte counts.
    uint32_t length() const { return bytePos + (bitPos != 0 ? 1u : 0u); }

private:
    void clearByte(uint32_t index)
    {
        if (index < capacity) out[index] = 0;
    }
};
