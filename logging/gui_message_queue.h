#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum class GuiMessageKind : int32_t { Ok = 0, Warning = 1, Error = 2, Critical = 3, Empty = 4 };

// What a keyed message replaces; plain posts use None. SettingsUnsaved is the
// entry of saves of the settings file that fail, which SettingsSavedAgain
// takes the place of once a save works again.
enum class GuiMessageKey : int32_t {
    None = 0,
    ReceptionLost = 1,
    ReceptionBack = 2,
    InputLevel = 6,
    WrongVersion = 9,
    SettingsUnsaved = 10,
    SettingsSavedAgain = 11,
};

struct GuiMessage {
    GuiMessageKind kind = GuiMessageKind::Empty;
    GuiMessageKey key = GuiMessageKey::None;
    char text[1032] = {}; // time stamp and message, at most 1023 characters
};

// Where the queue forwards messages once the browser's error list exists.
class GuiMessageTarget {
public:
    virtual ~GuiMessageTarget() = default;
    virtual void addMessage(const char* text, GuiMessageKey key) = 0;
    // Gives the first entry holding key the text, ownKey and a repeat count of
    // 1; adds the message like addMessage when no entry holds the key.
    virtual void replaceKeyed(GuiMessageKey key, const char* text, GuiMessageKey ownKey) = 0;
};

// The capacity of a formatErrorListLine buffer.
inline constexpr std::size_t kErrorListLineBuffer = 1024;

// Writes the local time stamp "Y/MM/DD hh:mm:ss " and the formatted message
// into buffer (kErrorListLineBuffer characters), adds a newline (at index 1022
// at the latest) and a terminating zero; returns the length stamp and message
// would have had, without the newline.
std::size_t vformatErrorListLine(char* buffer, fmt::string_view format, fmt::format_args args);

template <class... Args>
std::size_t formatErrorListLine(char* buffer, fmt::format_string<Args...> format, Args&&... args)
{
    return vformatErrorListLine(buffer, format, fmt::make_format_args(args...));
}

// Messages a user must see: kept in a ring of the last 16 until the error list
// is attached, then forwarded to it. Any thread may post; a post formats on the
// calling thread and holds a short lock only to copy its message into a slot.
class GuiMessageQueue {
public:
    template <class... Args>
    void post(GuiMessageKind kind, fmt::format_string<Args...> format, Args&&... args)
    {
        push(build(kind, GuiMessageKey::None, format, fmt::make_format_args(args...)));
    }

    // Formats like post, with the message's own key, and puts it in the place
    // of the message that holds keyToReplace.
    template <class... Args>
    void postReplacing(GuiMessageKey keyToReplace, GuiMessageKind kind, GuiMessageKey key,
                       fmt::format_string<Args...> format, Args&&... args)
    {
        replace(keyToReplace, build(kind, key, format, fmt::make_format_args(args...)));
    }

    void push(const GuiMessage& message);
    void replace(GuiMessageKey key, const GuiMessage& message);

    // Once, by the worker thread: replays the queued messages into target,
    // oldest first, and forwards every later message to it.
    void switchToForwarding(GuiMessageTarget* target);

private:
    static constexpr int32_t kSlots = 16;

    static GuiMessage build(GuiMessageKind kind, GuiMessageKey key, fmt::string_view format, fmt::format_args args);
    void storeLocked(const GuiMessage& message);
    bool replaceInSlotLocked(GuiMessageKey key, const GuiMessage& message);

    std::mutex slotMutex_;
    GuiMessage slots_[kSlots];
    int32_t writeIndex_ = 0;
    std::atomic<bool> forwarding_{false};
    GuiMessageTarget* target_ = nullptr; // set before forwarding_, never changed after
};
