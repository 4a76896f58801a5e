#pragma once

#include "logging/gui_message_queue.h"
#include "params/param.h"

#include <cstdint>
#include <memory>
#include <mutex>

// The browser's error list: up to 64 messages, a repeat count per message, a
// keyed message replacing the earlier one with that key and being the one
// entry of its own key. A message that comes again counts as a repeat of its
// entry whatever its time stamp says, and the entry takes the newest stamp,
// so that a message that repeats all day holds one entry, not every entry. The message queue forwards to it once it
// is attached. One short lock guards the slots: a post
// costs at most 64 comparisons and one copy, never a wait on a slow operation.
class POrvaneKoekError : public Param, public GuiMessageTarget {
public:
    static constexpr int kSlots = 64;
    static constexpr int kTextSize = 256;
    static constexpr int kRecordBufferSize = 18432;

    POrvaneKoekError(const ParamContext& context, int32_t id);

    // Adds a message, or counts a repeat of one already in a slot (in use or
    // not): the same text after the time stamp.
    void addMessage(const char* text, GuiMessageKey key) override;
    // Gives the first slot holding key the text with count 1 and ownKey, or
    // adds the message when none does; any other slot holding ownKey is freed.
    void replaceKeyed(GuiMessageKey key, const char* text, GuiMessageKey ownKey) override;
    // Frees one slot, or all of them for -1.
    void clear(int32_t slot);
    // Writes the client's record list (per slot: big-endian slot, count and, for a
    // used slot, even length and text) into the client's buffer; length 0 if it did not fit.
    const uint8_t* serialize(int client, int32_t& length);

    int32_t count(int slot) const;
    // The slot's text (at most 256 characters), copied into out.
    const char* text(int slot, std::span<char> out) const;

private:
    struct Slots {
        int32_t keys[kSlots] = {};
        char texts[kSlots][kTextSize] = {};
        int32_t counts[kSlots] = {};
    };
    struct RecordBuffers {
        uint8_t bytes[kClientSlots][kRecordBufferSize] = {};
    };

    // The slot that took or counted the message; -1 when the list is full.
    int addLocked(const char* text, int32_t key);
    void keepOnlyKeyed(int slot, int32_t key);

    mutable std::mutex mutex_;
    Slots slots_;
    std::unique_ptr<RecordBuffers> records_;
};
