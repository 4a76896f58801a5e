#pragma once

#include "logging/repeat_limiter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class TarvocomInstanceConfig;

// The ring's messages, out of the template so that the ring header does not
// pull in the whole configuration. A stalled consumer or producer would repeat
// them on every chunk, so each side reports through its own limiter.
namespace ring_report {
void shortRead(TarvocomInstanceConfig* config, RepeatLimiter& limiter, uint32_t requested, const std::string& name,
               uint32_t count, uint32_t slide);
void shortWrite(TarvocomInstanceConfig* config, RepeatLimiter& limiter, uint32_t requested, const std::string& name,
                uint32_t stored);
void fullWindow(TarvocomInstanceConfig* config, RepeatLimiter& limiter, uint32_t frameLength, const std::string& name);
} // namespace ring_report

// A named ring that carries samples from exactly one producer thread to exactly
// one consumer thread without a lock. Its positions count elements and never
// wrap; the element of position p sits in slot p mod N. The producer copies
// before it publishes (advances the write position); the consumer copies before
// it releases (advances the read position); that order is the whole
// synchronisation. Both sides load the write position first.
template <class T, uint32_t N>
class SampleRingBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr uint32_t kCapacity = N;

    SampleRingBuffer(std::string name, TarvocomInstanceConfig* config) : config_(config), name_(std::move(name))
    {
        std::fill(data_, data_ + N, T{});
    }

    const std::string& name() const { return name_; }

    // Unread elements as the consumer sees them; a read position ahead of the
    // write position counts as empty.
    uint64_t available() const
    {
        const uint64_t w = writePosition_.load();
        const uint64_t r = readPosition_.load();
        return w - std::min(r, w);
    }

    // Copies up to n unread elements, releases at most slide of them and fills
    // the rest of the destination with zero bits. Returns the number copied.
    uint32_t read(T* destination, uint32_t n, uint32_t slide)
    {
        const uint64_t w = writePosition_.load();
        const uint64_t r = readPosition_.load();
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(w - std::min(r, w), n));
        copyOut(destination, r, count);
        readPosition_.fetch_add(std::min(slide, count));
        if (count < n) {
            ring_report::shortRead(config_, consumerReports_, n, name_, count, slide);
            std::memset(static_cast<void*>(destination + count), 0, sizeof(T) * (n - count));
        }
        return count;
    }

    // Stores what fits of n elements and reports the rest. Returns the number stored.
    uint32_t write(const T* source, uint32_t n)
    {
        const uint64_t w = writePosition_.load();
        const uint64_t r = readPosition_.load();
        const uint32_t stored = static_cast<uint32_t>(std::min<uint64_t>(N - (w - r), n));
        if (stored < n) ring_report::shortWrite(config_, producerReports_, n, name_, stored);
        copyIn(source, w, stored);
        writePosition_.fetch_add(stored);
        return stored;
    }

    // Consumer side: releases every element published so far.
    void discardUnread() { readPosition_.store(writePosition_.load()); }

    // Empties the ring by moving both positions back to 0; the data stays.
    // Only safe when neither side is inside an operation on the ring.
    void reset()
    {
        writePosition_.store(0);
        readPosition_.store(0);
    }

    uint64_t readPosition() const { return readPosition_.load(); }
    uint64_t writePosition() const { return writePosition_.load(); }

protected:
    static uint32_t slot(uint64_t position)
    {
        if constexpr ((N & (N - 1)) == 0) return static_cast<uint32_t>(position & (N - 1));
        else return static_cast<uint32_t>(position % N);
    }

    // Applies op(ringElement, sourceElement) over count elements from position
    // on, in at most two runs (the wrap at the end of the array).
    template <class Op>
    void forEachFrom(uint64_t position, uint32_t count, Op op)
    {
        const uint32_t index = slot(position);
        const uint32_t first = std::min(N - index, count);
        if (first > 0) op(data_ + index, 0u, first);
        if (count > first) op(data_, first, count - first);
    }

    void copyIn(const T* source, uint64_t position, uint32_t count)
    {
        forEachFrom(position, count, [source](T* ring, uint32_t from, uint32_t length) {
            std::memcpy(static_cast<void*>(ring), source + from, sizeof(T) * length);
        });
    }

    void copyOut(T* destination, uint64_t position, uint32_t count)
    {
        forEachFrom(position, count, [destination](T* ring, uint32_t from, uint32_t length) {
            std::memcpy(static_cast<void*>(destination + from), ring, sizeof(T) * length);
        });
    }

    TarvocomInstanceConfig* config_;
    std::string name_;
    alignas(64) T data_[N];
    std::atomic<uint64_t> readPosition_{0};
    std::atomic<uint64_t> writePosition_{0};
    RepeatLimiter producerReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter consumerReports_{RepeatLimiter::kMinuteNs};
};
