/*
 * Passes entries from one recording thread to one draining thread without locks: record() alone
 * advances written_, drainTo() alone advances read_, and each loads the other's counter with
 * acquire to pair with its release store.
 */
#include "tools/virtual_soundcard/handover_log.h"

#include <ctime>

bool HandoverLog::record(const Entry& entry)
{
    const uint64_t w = written_.load(std::memory_order_relaxed);
    // Both counters only grow, so their difference is the fill level: 600 written and 88 read
    // makes 512, which is full.
    if (w - read_.load(std::memory_order_acquire) >= kCapacity) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    entries_[w % kCapacity] = entry;
    written_.store(w + 1, std::memory_order_release);
    return true;
}

std::size_t HandoverLog::drainTo(std::FILE* file)
{
    const uint64_t w = written_.load(std::memory_order_acquire);
    uint64_t r = read_.load(std::memory_order_relaxed);
    const std::size_t count = w - r;
    for (; r < w; ++r) {
        const Entry& e = entries_[r % kCapacity];
        std::fprintf(file, "%lld %llu %u\n", static_cast<long long>(e.nanoseconds),
                     static_cast<unsigned long long>(e.position), e.frames);
    }
    read_.store(w, std::memory_order_release);
    std::fflush(file);
    return count;
}

int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
