#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace test_decoder {

// Reads fields most significant bit first from a byte range. A read past the
// end fails and leaves the reader where it was, so a malformed packet is
// refused instead of read beyond its bytes.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes, std::size_t bitPosition = 0)
        : bytes_(bytes), position_(bitPosition)
    {
    }

    bool read(int width, uint32_t& value)
    {
        if (width < 0 || width > 32 || position_ + static_cast<std::size_t>(width) > bytes_.size() * 8) return false;
        uint64_t v = 0;
        for (int i = 0; i < width; ++i, ++position_) v = (v << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
        value = static_cast<uint32_t>(v);
        return true;
    }

    bool readBit(uint32_t& bit) { return read(1, bit); }

    // Bytes touched so far: a partly read byte counts as a whole one.
    std::size_t bytesUsed() const { return (position_ + 7) / 8; }
    std::size_t bitPosition() const { return position_; }

private:
    std::span<const uint8_t> bytes_;
    std::size_t position_;
};

} // namespace test_decoder
