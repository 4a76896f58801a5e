#pragma once

#include "params/param_types.h"

#include <atomic>
#include <cstdint>

// One change flag per client slot, set for all slots by any thread and read and
// cleared, slot by slot, by the thread that serves that slot. The 31 flags live
// in one atomic word: marking every client is a single store, and a reader that
// clears its own flag can never hide a change from another client.
class ClientFlags {
public:
    static constexpr uint32_t kAll = (1u << kClientSlots) - 1;

    void markAll() { bits_.store(kAll, std::memory_order_release); }

    // Sets the slot's flag alone; slots outside 0..30 are left.
    void mark(int slot)
    {
        if (validSlot(slot)) bits_.fetch_or(1u << slot, std::memory_order_acq_rel);
    }

    // Whether the slot's flag was set; clears it. Slots outside 0..30 read as clear.
    bool take(int slot)
    {
        if (!validSlot(slot)) return false;
        const uint32_t bit = 1u << slot;
        return (bits_.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
    }

    bool isSet(int slot) const
    {
        return validSlot(slot) && (bits_.load(std::memory_order_acquire) & (1u << slot)) != 0;
    }

    static bool validSlot(int slot) { return slot >= 0 && slot < kClientSlots; }

private:
    std::atomic<uint32_t> bits_{0};
};
