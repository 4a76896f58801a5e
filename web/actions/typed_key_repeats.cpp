/*
 * Tells copies of key field writes from new ones by comparing hashes and change numbers. repeats
 * records the write it is asked about, carryOutPress wraps a button's action to see which field it
 * emptied, and endRequest has to follow a request's writes so that the next request is compared
 * with them. forgetSession clears the records of a session's slots but leaves taken_, which is
 * kept per field and outlives sessions.
 */
#include "web/actions/typed_key_repeats.h"

#include "params/p_string.h"
#include "params/param_tree.h"
#include "web/actions/key_fields.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kUnownedSlot = 0;
constexpr std::size_t kNoField = 2;
constexpr std::array<int32_t, 2> kFieldIds{KeyFields::kTypedPassword, KeyFields::kTypedKey};

std::size_t fieldIndex(int32_t id)
{
    if (id == KeyFields::kTypedPassword) return 0;
    if (id == KeyFields::kTypedKey) return 1;
    return kNoField;
}

// Never 0, which stands for no text.
std::size_t fingerprint(std::string_view text) { return std::hash<std::string_view>{}(text) | 1u; }

std::string textOf(ParamTree& tree, int32_t id)
{
    const auto* field = tree.find<PString>(id);
    return field ? field->text() : std::string();
}

// Keeps the slot arrays in bounds: slot 0 and anything from kClientSlots up is refused before it
// becomes an index.
bool clientSlot(int slot) { return slot > kUnownedSlot && slot < kClientSlots; }

// Calls step with the index of each client slot of the session whose slots begin at firstSlot.
template <class Step>
void forSessionSlots(int firstSlot, Step step)
{
    for (int slot : {firstSlot, firstSlot + 1})
        if (clientSlot(slot)) step(static_cast<std::size_t>(slot));
}

} // namespace

bool TypedKeyRepeats::seenBefore(Changes& kept, int32_t change)
{
    if (kept.contains(change)) return true;
    kept.add(change);
    return false;
}

bool TypedKeyRepeats::repeats(int slot, int32_t id, std::string_view text, int32_t change, ParamTree& tree,
                              bool withNewPress)
{
    const std::size_t field = fieldIndex(id);
    if (field == kNoField) return false;
    const std::size_t written = fingerprint(text);
    const TakenIntoUse& taken = taken_[field];
    // The match ends as soon as the stream key differs from the one left by the press. An
    // untouched record holds 0, which no fingerprint equals.
    const bool used = taken.text == written && taken.key == fingerprint(textOf(tree, KeyFields::kStreamKey));
    bool repeated = false;
    if (clientSlot(slot)) {
        const auto s = static_cast<std::size_t>(slot);
        if (change > 0) {
            repeated = seenBefore(changes_[s], change);
        } else {
            // An unnumbered "abc" in two requests running is a repeat. If a request between them
            // leaves the field out, endRequest moves a 0 into previous_ and "abc" is taken again.
            current_[s][field] = written;
            repeated = previous_[s][field] == written;
        }
    }
    return !withNewPress && (used || repeated);
}

void TypedKeyRepeats::carryOutPress(ParamTree& tree, const std::function<void()>& act)
{
    // Copied before act runs, because afterwards the emptied field no longer shows what was used.
    // The stream key is read after act, so the new key is the one noted.
    std::array<std::string, kFields> before;
    for (std::size_t f = 0; f < kFields; ++f) before[f] = textOf(tree, kFieldIds[f]);
    act();
    for (std::size_t f = 0; f < kFields; ++f)
        if (!before[f].empty() && textOf(tree, kFieldIds[f]).empty())
            taken_[f] = {fingerprint(before[f]), fingerprint(textOf(tree, KeyFields::kStreamKey))};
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
        changes_[s] = Changes{};
        previous_[s] = Writes{};
        current_[s] = Writes{};
    });
}
