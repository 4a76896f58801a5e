#pragma once

#include "transport/trp_priority.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <cstdint>

// One slot of the send queue.
struct QueuedPacket {
    static constexpr uint32_t kCapacity = 4096;

    uint8_t data[kCapacity];
    uint32_t length;
    TRP::Priority priority;
    int64_t queueTime; // monotonic nanoseconds at which the packet was queued
};

// The ring of 256 packets between the block thread (the one producer) and the
// send thread (the one consumer). No lock: the producer publishes a complete
// slot by raising the count, the consumer frees a slot by lowering it after it
// has copied the slot out.
class SendQueue : NonCopyable {
public:
    static constexpr uint32_t kSlots = 256;

    // Producer. False when 256 packets are queued: the packet is refused.
    bool push(const uint8_t* packet, uint32_t length, TRP::Priority priority, int64_t now);

    // Consumer.
    int32_t count() const { return count_.load(std::memory_order_acquire); }
    const QueuedPacket& head() const { return slots_[readIndex_]; }
    // The packet offset places behind the head (offset below count()).
    const QueuedPacket& at(int32_t offset) const { return slots_[(readIndex_ + offset) % kSlots]; }
    uint64_t sumOfLengths(int32_t n) const;
    void popInto(QueuedPacket& out);
    void dropHead();

private:
    void advanceRead();

    QueuedPacket slots_[kSlots] = {};
    uint32_t readIndex_ = 0;
    uint32_t writeIndex_ = 0;
    std::atomic<int32_t> count_{0};
};
