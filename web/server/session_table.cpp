#include "web/server/session_table.h"

#include "platform/random_bytes.h"

#include <utility>

namespace {

constexpr std::pair<int, int32_t> kUntouchable{-1, 0};

} // namespace

int32_t drawSessionNumber()
{
    std::array<uint8_t, 2> bits{};
    platform::randomBytes(bits);
    return static_cast<int32_t>(((bits[0] << 8) | bits[1]) & 0x7FFF);
}

void SessionTable::ageEntries()
{
    for (WebSession& e : entries_) {
        if (e.age < 0) continue;
        e.age = e.age >= kAgeLimit - 1 ? kAgeLimit : e.age + 1;
    }
}

int SessionTable::findSession(int32_t id)
{
    ageEntries();
    for (WebSession& e : entries_) {
        if (e.age >= 0 && e.id == id) {
            e.age = 0;
            e.used = true;
            return e.firstSlot;
        }
    }
    return -1;
}

int SessionTable::firstSlotOf(int32_t id) const
{
    for (const WebSession& e : entries_)
        if (e.age >= 0 && e.id == id) return e.firstSlot;
    return -1;
}

bool SessionTable::idInUse(int32_t id) const
{
    for (const WebSession& e : entries_)
        if (e.id == id) return true;
    return false;
}

int SessionTable::entryToReplace(bool withProof) const
{
    // Ranks an entry: free before never used before used, the oldest first
    // within each; below them all what a request without proof may not take.
    const auto rank = [withProof](const WebSession& e) {
        if (e.age < 0) return std::pair<int, int32_t>{2, 0};
        if (!withProof && (e.used || e.proven)) return kUntouchable;
        return std::pair<int, int32_t>{e.used ? 0 : 1, e.age};
    };
    int chosen = 0;
    for (int i = 1; i < kEntries; ++i) {
        if (rank(entries_[static_cast<std::size_t>(i)]) > rank(entries_[static_cast<std::size_t>(chosen)])) chosen = i;
    }
    return rank(entries_[static_cast<std::size_t>(chosen)]) == kUntouchable ? -1 : chosen;
}

int32_t SessionTable::createSession(int32_t drawn, bool withProof)
{
    int32_t id = drawn;
    while (idInUse(id)) ++id;
    const int chosen = entryToReplace(withProof);
    if (chosen < 0) return id;
    ageEntries();

    WebSession& e = entries_[static_cast<std::size_t>(chosen)];
    e.id = id;
    e.age = 0;
    e.used = false;
    e.proven = withProof;
    e.firstSlot = 2 * chosen + 3;
    setLastPress(e.firstSlot, 0);
    setLastPress(e.firstSlot + 1, 0);
    return id;
}

int32_t SessionTable::lastPress(int slot) const
{
    return (slot >= 0 && slot < kClientSlots) ? lastPress_[static_cast<std::size_t>(slot)] : -1;
}

void SessionTable::setLastPress(int slot, int32_t press)
{
    if (slot >= 0 && slot < kClientSlots) lastPress_[static_cast<std::size_t>(slot)] = press;
}
