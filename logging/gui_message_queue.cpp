#include "logging/gui_message_queue.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kLineBuffer = 1024;
constexpr std::size_t kMaxText = 1023;
constexpr int kSlots = 16;
} // namespace

std::size_t formatErrorListLine(char* buffer, fmt::string_view format, fmt::format_args args)
{
    const std::tm t = platform::localTime(platform::wallClock100ns() / 10'000'000);
    const auto stamp = fmt::format_to_n(buffer, kLineBuffer, "{:d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ",
                                        t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    const std::size_t p = std::min(stamp.size, kLineBuffer);
    const auto message = fmt::vformat_to_n(buffer + p, kLineBuffer - p, format, args);
    const std::size_t total = p + message.size;
    buffer[std::min(total, kLineBuffer - 2)] = '\n';
    buffer[std::min(total + 1, kLineBuffer - 1)] = '\0';
    return total;
}

GuiMessageQueue::GuiMessageQueue() = default;

GuiMessage GuiMessageQueue::build(GuiMessageKind kind, GuiMessageKey key, fmt::string_view format,
                                  fmt::format_args args)
{
    char buffer[kLineBuffer] = {};
    const std::size_t length = std::min(formatErrorListLine(buffer, format, args), kMaxText);
    GuiMessage message;
    message.kind = kind;
    message.key = key;
    std::memcpy(message.text, buffer, length);
    message.text[length] = '\0';
    return message;
}

void GuiMessageQueue::postFormatted(GuiMessageKind kind, GuiMessageKey key, fmt::string_view format,
                                    fmt::format_args args)
{
    push(build(kind, key, format, args));
}

void GuiMessageQueue::push(const GuiMessage& message)
{
    std::lock_guard lock(slotMutex_);
    if (forwarding_.load()) {
        target_->addMessage(message.text, message.key);
        return;
    }
    const int32_t index = writeIndex_.load();
    slots_[index] = message;
    writeIndex_.store((index + 1) % kSlots);
}

void GuiMessageQueue::replace(GuiMessageKey key, const GuiMessage& message)
{
    std::lock_guard lock(slotMutex_);
    if (forwarding_.load()) {
        if (message.text[0] != '\0') target_->replaceKeyed(key, message.text, message.key);
        return;
    }
    const int32_t index = writeIndex_.load();
    for (int back = 0; back < kSlots; ++back) {
        GuiMessage& slot = slots_[(index - back + kSlots) % kSlots];
        if (slot.kind != GuiMessageKind::Empty && slot.key == key) {
            slot = message;
            return;
        }
    }
    slots_[index] = message;
    writeIndex_.store((index + 1) % kSlots);
}

void GuiMessageQueue::switchToForwarding(GuiMessageTarget* target)
{
    std::lock_guard lock(slotMutex_);
    target_ = target;
    const int32_t index = writeIndex_.load();
    for (int i = 0; i < kSlots; ++i) {
        const GuiMessage& slot = slots_[(index + i) % kSlots];
        if (slot.kind != GuiMessageKind::Empty) target_->addMessage(slot.text, slot.key);
    }
    forwarding_.store(true);
}
