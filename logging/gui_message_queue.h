#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum class GuiMessageKind : int32_t { Ok = 0, Warning = 1, Error = 2, Critical = 3, Empty = 4 };

enum class GuiMessageKey : int32_t { None = 0, ReceptionLost = 1, ReceptionBack = 2, InputLevel = 6, WrongVersion = 9 };

struct GuiMessage {
    GuiMessageKind kind = GuiMessageKind::Empty;
    GuiMessageKey key = GuiMessageKey::None;
    char text[1032] = {};
};

// Where the queue forwards messages once the browser's error list exists.
class GuiMessageTarget {
public:
    virtual ~GuiMessageTarget() = default;
    virtual void addMessage(const char* text, GuiMessageKey key) = 0;
    // Gives the entry holding key the message (count 1); adds it when no entry holds the key.
    virtual void replaceKeyed(GuiMessageKey key, const char* text, GuiMessageKey ownKey) = 0;
};

// Writes "Y/MM/DD hh:mm:ss " and the formatted message into buffer (1024
// characters); returns the length both would have had.
std::size_t formatErrorListLine(char* buffer, fmt::string_view format, fmt::format_args args);

// Messages a user must see: kept in a ring of 16 until the error list is
// attached, then forwarded to it.
class GuiMessageQueue {
public:
    GuiMessageQueue();

    template <class... Args>
    void post(GuiMessageKind kind, fmt::format_string<Args...> format, Args&&... args)
    {
        postFormatted(kind, GuiMessageKey::None, format, fmt::make_format_args(args...));
    }

    template <class... Args>
    void postReplacing(GuiMessageKey keyToReplace, GuiMessageKind kind, GuiMessageKey key,
                       fmt::format_string<Args...> format, Args&&... args)
    {
        replace(keyToReplace, build(kind, key, format, fmt::make_format_args(args...)));
    }

    void push(const GuiMessage& message);
    void replace(GuiMessageKey key, const GuiMessage& message);

    // Replays the queued messages into target and forwards from then on.
    void switchToForwarding(GuiMessageTarget* target);

private:
    static GuiMessage build(GuiMessageKind kind, GuiMessageKey key, fmt::string_view format, fmt::format_args args);
    void postFormatted(GuiMessageKind kind, GuiMessageKey key, fmt::string_view format, fmt::format_args args);

    std::mutex slotMutex_;
    GuiMessage slots_[16];
    std::atomic<int32_t> writeIndex_{0};
    std::atomic<bool> forwarding_{false};
    GuiMessageTarget* target_ = nullptr;
};
