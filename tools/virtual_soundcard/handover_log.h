#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

// When each period left the player: the CLOCK_MONOTONIC time right after the
// process callback filled the port's buffer, the composite position of the
// period's first frame and its length. The callback only stores into a
// fixed ring (no allocation, no I/O); another thread drains the ring into a
// text file, one "nanoseconds position frames" line per period. A latency
// probe matches these times against packet arrivals.
class HandoverLog {
public:
    struct Entry {
        int64_t nanoseconds = 0;
        uint64_t position = 0;
        uint32_t frames = 0;
    };

    // Real-time thread: false when the ring is full (the entry is lost).
    bool record(const Entry& entry);
    // Writes every recorded entry; returns the number written.
    std::size_t drainTo(std::FILE* file);
    uint64_t lost() const { return lost_.load(); }

private:
    // Four seconds of 2048-frame periods at 192 kHz; the drain runs every 200 ms.
    static constexpr std::size_t kCapacity = 512;

    std::array<Entry, kCapacity> entries_{};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> lost_{0};
};

int64_t monotonicNow();
