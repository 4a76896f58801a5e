#include "web/actions/typed_key_repeats.h"

#include "web/actions/key_fields.h"

#include <functional>

namespace {

constexpr int kUnownedSlot = 0;
constexpr std::size_t kNoField = 2;

std::size_t fieldIndex(int32_t id)
{
    if (id == KeyFields::kTypedPassword) return 0;
    if (id == KeyFields::kTypedKey) return 1;
    return kNoField;
}

// Never 0, which stands for no write.
std::size_t fingerprint(std::string_view text) { return std::hash<std::string_view>{}(text) | 1u; }

bool clientSlot(int slot) { return slot > kUnownedSlot && slot < kClientSlots; }

// Calls step with the index of each client slot of the session whose slots begin at firstSlot.
template <class Step>
void forSessionSlots(int firstSlot, Step step)
{
    for (int slot : {firstSlot, firstSlot + 1})
        if (clientSlot(slot)) step(static_cast<std::size_t>(slot));
}

} // namespace

bool TypedKeyRepeats::repeats(int slot, int32_t id, std::string_view text)
{
    const std::size_t field = fieldIndex(id);
    if (field == kNoField || !clientSlot(slot)) return false;
    const auto s = static_cast<std::size_t>(slot);
    const std::size_t written = fingerprint(text);
    current_[s][field] = written;
    return previous_[s][field] == written;
}

void TypedKeyRepeats::endRequest(int firstSlot)
{
    forSessionSlots(firstSlot, [this](std::size_t s) {
        previous_[s] = current_[s];
        current_[s] = Writes{};
    });
}

void TypedKeyRepeats::forgetSession(int firstSlot)
{
    forSessionSlots(firstSlot, [this](std::size_t s) {
        previous_[s] = Writes{};
        current_[s] = Writes{};
    });
}
