#include "params/error_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
ParamNames emptyFormat()
{
    ParamNames names;
    names.formats.set({""});
    return names;
}

// The words of a message (as a slot holds it: at most kTextSize characters)
// after the time stamp the message queue puts before them
// ("2026/01/01 10:00:00 "), or the whole text when it has none.
std::string_view wordsOf(const char* text)
{
    const std::string_view held(text, strnlen(text, POrvaneKoekError::kTextSize));
    std::size_t at = 0;
    for (const char* stampPart : {"0123456789/", "0123456789:"}) {
        const std::size_t end = held.find_first_not_of(stampPart, at);
        if (end == at || end == std::string_view::npos || held[end] != ' ') return held;
        at = end + 1;
    }
    return held.substr(at);
}

// Appends bytes while they fit; remembers when one did not.
class RecordWriter {
public:
    explicit RecordWriter(uint8_t* out) : out_(out) {}

    void byte(uint8_t b)
    {
        if (written_ < POrvaneKoekError::kRecordBufferSize) out_[written_++] = b;
        else full_ = true;
    }
    void word(uint32_t w)
    {
        byte(static_cast<uint8_t>((w >> 8) & 0xFF));
        byte(static_cast<uint8_t>(w & 0xFF));
    }
    int32_t length() const { return full_ || written_ == POrvaneKoekError::kRecordBufferSize ? 0 : written_; }

private:
    uint8_t* out_;
    int32_t written_ = 0;
    bool full_ = false;
};
} // namespace

POrvaneKoekError::POrvaneKoekError(const ParamContext& context, int32_t id)
    : Param(context, id, ParamTypeCode::ErrorList, emptyFormat()), records_(std::make_unique<RecordBuffers>())
{
}

int POrvaneKoekError::addLocked(const char* text, int32_t key)
{
    const std::string_view words = wordsOf(text);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_.texts[slot][0] != '\0' && wordsOf(slots_.texts[slot]) == words) {
            // The entry shows when it came last: of keys typed one after another, the one in use is the newest.
            std::strncpy(slots_.texts[slot], text, kTextSize);
            ++slots_.counts[slot];
            markChanged();
            return slot;
        }
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_.counts[slot] != 0) continue;
        slots_.counts[slot] = 1;
        std::strncpy(slots_.texts[slot], text, kTextSize);
        slots_.keys[slot] = key;
        markChanged();
        return slot;
    }
    return -1;
}

void POrvaneKoekError::addMessage(const char* text, GuiMessageKey key)
{
    if (!text || !*text) return;
    std::lock_guard lock(mutex_);
    addLocked(text, static_cast<int32_t>(key));
}

void POrvaneKoekError::replaceKeyed(GuiMessageKey key, const char* text, GuiMessageKey ownKey)
{
    if (!text || !*text) return;
    std::lock_guard lock(mutex_);
    const auto* held = std::find(std::begin(slots_.keys), std::end(slots_.keys), static_cast<int32_t>(key));
    int slot = static_cast<int>(held - std::begin(slots_.keys));
    if (slot < kSlots) {
        std::strncpy(slots_.texts[slot], text, kTextSize);
        slots_.counts[slot] = 1;
        markChanged();
    } else {
        slot = addLocked(text, static_cast<int32_t>(ownKey));
    }
    if (slot >= 0) keepOnlyKeyed(slot, static_cast<int32_t>(ownKey));
}

// A keyed message is the one entry of its key: an earlier entry with that
// key (the end of a former episode of the same condition) goes, so that a
// condition that comes and goes again and again never fills the list.
void POrvaneKoekError::keepOnlyKeyed(int slot, int32_t key)
{
    slots_.keys[slot] = key;
    if (key == static_cast<int32_t>(GuiMessageKey::None)) return;
    for (int other = 0; other < kSlots; ++other) {
        if (other == slot || slots_.keys[other] != key) continue;
        slots_.keys[other] = static_cast<int32_t>(GuiMessageKey::None);
        slots_.counts[other] = 0;
    }
}

void POrvaneKoekError::clear(int32_t slot)
{
    std::lock_guard lock(mutex_);
    bool cleared = false;
    for (int s = 0; s < kSlots; ++s) {
        if ((slot == -1 || slot == s) && slots_.counts[s] > 0) {
            slots_.counts[s] = 0;
            cleared = true;
        }
    }
    if (cleared) markChanged();
}

const uint8_t* POrvaneKoekError::serialize(int client, int32_t& length)
{
    length = 0;
    if (!ClientFlags::validSlot(client)) return nullptr;
    std::lock_guard lock(mutex_);
    uint8_t* out = records_->bytes[client];
    out[0] = 0;
    RecordWriter writer(out);
    for (int slot = 0; slot < kSlots; ++slot) {
        const int32_t count = slots_.counts[slot];
        writer.word(static_cast<uint32_t>(slot));
        writer.word(static_cast<uint32_t>(count));
        if (count <= 0) continue;
        const auto textLength = static_cast<uint32_t>(strnlen(slots_.texts[slot], kTextSize));
        const uint32_t even = (textLength + 1) & ~1u;
        writer.word(even);
        for (uint32_t i = 0; i < even; ++i) writer.byte(i < textLength ? static_cast<uint8_t>(slots_.texts[slot][i]) : 0);
    }
    length = writer.length();
    return out;
}

int32_t POrvaneKoekError::count(int slot) const
{
    std::lock_guard lock(mutex_);
    return slot >= 0 && slot < kSlots ? slots_.counts[slot] : 0;
}

const char* POrvaneKoekError::text(int slot, std::span<char> out) const
{
    std::lock_guard lock(mutex_);
    const char* source = slot >= 0 && slot < kSlots ? slots_.texts[slot] : "";
    const std::size_t length = std::min(strnlen(source, kTextSize), out.size() - 1);
    std::memcpy(out.data(), source, length);
    out[length] = '\0';
    return out.data();
}
