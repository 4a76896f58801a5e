#pragma once

#include "params/param.h"

#include <array>
#include <atomic>
#include <cstdint>

// One status sample of a receiver: whether a keyframe, a packet and a
// recovered packet arrived (each with a value) and whether silence was
// played (with a count).
struct ReceiverStatusPair {
    bool set = false;
    int32_t value = 0;
};

struct ReceiverStatusEntry {
    ReceiverStatusPair keyframe;
    ReceiverStatusPair packet;
    ReceiverStatusPair recovery;
    ReceiverStatusPair silence;
};

// The latest 1024 status samples of a receiver, written by one producer in
// order at index (entry count mod 1024). Entries never written have every
// flag clear. The readers take the ring without a lock: the producer and
// the readers run under the same lock or on the same thread.
struct ReceiverStatusBlock {
    static constexpr int32_t kEntries = 1024;

    void add(const ReceiverStatusEntry& entry)
    {
        const int32_t count = entryCount.load();
        entries[static_cast<std::size_t>(count % kEntries)] = entry;
        entryCount.store(count + 1);
        newData.store(true);
    }

    std::array<ReceiverStatusEntry, kEntries> entries{};
    std::atomic<int32_t> entryCount{0};
    std::atomic<bool> newData{false};
};

// The receiver-status graph (widget DIZEREREVAZEZEVE) of a block that the
// producer keeps; the widget reads it and takes its new-data flag.
class PReceiverStatus : public Param {
public:
    PReceiverStatus(const ParamContext& context, int32_t id, ReceiverStatusBlock* block, const ParamNames& names);

    // Clears the block's new-data flag and, when it was set, marks every client changed.
    void takeNewData();
    const ReceiverStatusBlock* block() const { return block_; }

private:
    ReceiverStatusBlock* block_;
};
