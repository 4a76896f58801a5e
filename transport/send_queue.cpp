/*
 * Copies packets into and out of a fixed ring: push fills the slot at the write index, popInto and
 * dropHead give up the head slot through advanceRead. Each index belongs to one thread, so only
 * the count is atomic.
 */
#include "transport/send_queue.h"

#include <algorithm>
#include <cstring>

bool SendQueue::push(const uint8_t* packet, uint32_t length, TRP::Priority priority, int64_t now)
{
    if (count() >= static_cast<int32_t>(kSlots)) return false;
    QueuedPacket& slot = slots_[writeIndex_];
    const uint32_t stored = std::min(length, QueuedPacket::kCapacity);
    std::memcpy(slot.data, packet, stored);
    slot.length = stored;
    slot.priority = priority;
    slot.queueTime = now;
    writeIndex_ = (writeIndex_ + 1) % kSlots;
    // Raised last: a consumer that reads the new count with acquire also sees the slot's contents.
    count_.fetch_add(1, std::memory_order_release);
    return true;
}

uint64_t SendQueue::sumOfLengths(int32_t n) const
{
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += at(i).length;
    return sum;
}

void SendQueue::popInto(QueuedPacket& out)
{
    const QueuedPacket& slot = head();
    std::memcpy(out.data, slot.data, slot.length);
    out.length = slot.length;
    out.priority = slot.priority;
    out.queueTime = slot.queueTime;
    advanceRead();
}

void SendQueue::dropHead() { advanceRead(); }

void SendQueue::advanceRead()
{
    readIndex_ = (readIndex_ + 1) % kSlots;
    count_.fetch_sub(1, std::memory_order_acq_rel);
}
