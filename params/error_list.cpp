#include "params/error_list.h"

#include <algorithm>
#include <cstring>

namespace {
ParamNames emptyFormat()
{
    ParamNames names;
    names.formats.set({""});
    return names;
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

void POrvaneKoekError::addLocked(const char* text, int32_t key)
{
    for (int slot = 0; slot < kSlots; ++slot) {
        if (std::strncmp(slots_.texts[slot], text, kTextSize) == 0) {
            ++slots_.counts[slot];
            markChanged();
            return;
        }
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_.counts[slot] != 0) continue;
        slots_.counts[slot] = 1;
        std::strncpy(slots_.texts[slot], text, kTextSize);
        slots_.keys[slot] = key;
        markChanged();
        return;
    }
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
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_.keys[slot] != static_cast<int32_t>(key)) continue;
        std::strncpy(slots_.texts[slot], text, kTextSize);
        slots_.counts[slot] = 1;
        slots_.keys[slot] = static_cast<int32_t>(ownKey);
        markChanged();
        return;
    }
    addLocked(text, static_cast<int32_t>(ownKey));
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
