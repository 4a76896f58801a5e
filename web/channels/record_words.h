#pragma once

#include <cstddef>
#include <cstdint>

// The update reply as a run of 16-bit words written in place into a byte
// buffer, least significant byte first; a number keeps its low 16 bits.
class RecordWords {
public:
    // The first record word: the 36 bytes before it leave room for a frame
    // header and the reply's 2-byte tag.
    static constexpr int32_t kFirstWord = 18;
    static constexpr uint16_t kCheckWord = 9999;

    explicit RecordWords(uint8_t* buffer) : buffer_(buffer) {}

    void put(int64_t value)
    {
        const auto v = static_cast<uint16_t>(value);
        buffer_[2 * position_] = static_cast<uint8_t>(v);
        buffer_[2 * position_ + 1] = static_cast<uint8_t>(v >> 8);
        ++position_;
    }
    // count words at once, with one update of the write position (the byte
    // stores could otherwise alias it, and each word would wait for the last).
    void put(const uint16_t* values, int32_t count)
    {
        uint8_t* out = buffer_ + 2 * position_;
        for (int32_t k = 0; k < count; ++k) {
            out[2 * k] = static_cast<uint8_t>(values[k]);
            out[2 * k + 1] = static_cast<uint8_t>(values[k] >> 8);
        }
        position_ += count;
    }
    // A text of length bytes as ceil(length / 2) words, the even byte in the high half.
    void putText(const char* text, std::size_t length);
    void setWord(int32_t index, int64_t value)
    {
        const auto v = static_cast<uint16_t>(value);
        buffer_[2 * index] = static_cast<uint8_t>(v);
        buffer_[2 * index + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t word(int32_t index) const
    {
        return static_cast<uint16_t>(buffer_[2 * index] | (buffer_[2 * index + 1] << 8));
    }

    int32_t position() const { return position_; }
    void rewind() { position_ = kFirstWord; }
    uint8_t* firstByte() { return buffer_ + 2 * kFirstWord; }
    std::size_t byteCount() const { return 2 * static_cast<std::size_t>(position_ - kFirstWord); }

private:
    uint8_t* buffer_;
    int32_t position_ = kFirstWord;
};
