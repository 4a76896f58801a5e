/*
 * Turns a post into a time-stamped line and either parks it in a ring or hands it to the attached
 * target. The line is built on the caller's stack before slotMutex_ is taken, so formatting holds
 * up no other poster. forwarding_ picks the route: it goes from false to true once, and until then
 * the mutex guards the slots and the write index.
 */
#include "logging/gui_message_queue.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kMaxText = 1023;
} // namespace

std::size_t vformatErrorListLine(char* buffer, fmt::string_view format, fmt::format_args args)
{
    const std::tm t = platform::localTime(platform::wallClockSeconds());
    const auto stamp = fmt::format_to_n(buffer, kErrorListLineBuffer, "{:d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ",
                                        t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    const std::size_t p = std::min(stamp.size, kErrorListLineBuffer);
    const std::size_t total = p + fmt::vformat_to_n(buffer + p, kErrorListLineBuffer - p, format, args).size;
    // A total of 30 puts the newline at 30 and the zero at 31; a total of 2000 puts them at 1022
    // and 1023, over the end of the text.
    buffer[std::min(total, kErrorListLineBuffer - 2)] = '\n';
    buffer[std::min(total + 1, kErrorListLineBuffer - 1)] = '\0';
    return total;
}

GuiMessage GuiMessageQueue::build(GuiMessageKind kind, GuiMessageKey key, fmt::string_view format,
                                  fmt::format_args args)
{
    char buffer[kErrorListLineBuffer] = {};
    const std::size_t length = std::min(vformatErrorListLine(buffer, format, args), kMaxText);
    GuiMessage message;
    message.kind = kind;
    message.key = key;
    std::memcpy(message.text, buffer, length);
    return message;
}

// After the switch the ring is never used again, so a forwarded message needs
// no lock of the queue; before it, the lock keeps concurrent posts in separate
// slots and the replay from missing a post.
void GuiMessageQueue::push(const GuiMessage& message)
{
    if (!forwarding_.load(std::memory_order_acquire)) {
        std::lock_guard lock(slotMutex_);
        // The switch may have finished while this thread waited for the lock; a message stored now
        // would never be shown.
        if (!forwarding_.load(std::memory_order_relaxed)) {
            storeLocked(message);
            return;
        }
    }
    // Runs on the posting thread with no lock held, so the target must cope with concurrent calls.
    target_->addMessage(message.text, message.key);
}

void GuiMessageQueue::replace(GuiMessageKey key, const GuiMessage& message)
{
    if (!forwarding_.load(std::memory_order_acquire)) {
        std::lock_guard lock(slotMutex_);
        if (!forwarding_.load(std::memory_order_relaxed)) {
            if (!replaceInSlotLocked(key, message)) storeLocked(message);
            return;
        }
    }
    if (message.text[0] != '\0') target_->replaceKeyed(key, message.text, message.key);
}

void GuiMessageQueue::switchToForwarding(GuiMessageTarget* target)
{
    std::lock_guard lock(slotMutex_);
    target_ = target;
    // The write index is the oldest slot of a full ring; after three posts it is 3, and slots 3 to
    // 15 are passed over as Empty before 0, 1 and 2. The lock is held throughout, so addMessage
    // must not post to this queue.
    for (int32_t i = 0; i < kSlots; ++i) {
        const GuiMessage& slot = slots_[(writeIndex_ + i) % kSlots];
        if (slot.kind != GuiMessageKind::Empty) target_->addMessage(slot.text, slot.key);
    }
    forwarding_.store(true, std::memory_order_release);
}

void GuiMessageQueue::storeLocked(const GuiMessage& message)
{
    slots_[writeIndex_] = message;
    writeIndex_ = (writeIndex_ + 1) % kSlots;
}

// Searches from the slot at the write index backwards through all 16.
bool GuiMessageQueue::replaceInSlotLocked(GuiMessageKey key, const GuiMessage& message)
{
    for (int32_t back = 0; back < kSlots; ++back) {
        // Adding kSlots keeps the index from going negative: write index 0 and back 1 give slot
        // 15.
        GuiMessage& slot = slots_[(writeIndex_ - back + kSlots) % kSlots];
        if (slot.kind != GuiMessageKind::Empty && slot.key == key) {
            slot = message;
            return true;
        }
    }
    return false;
}
