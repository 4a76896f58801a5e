#pragma once

#include <cstddef>
#include <cstdint>

// Writes fields into a byte string most significant bit first, within each byte
// and each field. A byte is cleared when the first bit reaches it, so bits that
// no field fills stay 0.
class BitWriter {
public:
    explicit BitWriter(uint8_t* bytes) : bytes_(bytes) {}

    void put(uint64_t value, int width)
    {
        for (int bit = width - 1; bit >= 0; --bit) {
            const std::size_t byte = position_ / 8;
            const int shift = 7 - static_cast<int>(position_ % 8);
            if (shift == 7) bytes_[byte] = 0;
            bytes_[byte] |= static_cast<uint8_t>(((value >> bit) & 1u) << shift);
            ++position_;
        }
    }

    void putFlag(bool flag) { put(flag ? 1 : 0, 1); }

    // Bytes touched so far.
    std::size_t byteCount() const { return (position_ + 7) / 8; }

private:
    uint8_t* bytes_;
    std::size_t position_ = 0;
};
