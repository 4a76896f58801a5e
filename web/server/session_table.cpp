#include "web/server/session_table.h"

#include "platform/random_bytes.h"

#include <tuple>

namespace {

// How fit an entry is to be replaced: free entries first, then those of the
// address holding the most (the asker's own on a tie), never used before
// used, the oldest first.
using ReplaceRank = std::tuple<bool, int, bool, bool, int32_t>;
constexpr ReplaceRank kUntouchable{false, -1, false, false, 0};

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

int SessionTable::entriesHeldBy(uint32_t address) const
{
    int held = 0;
    for (const WebSession& e : entries_)
        if (e.age >= 0 && e.address == address) ++held;
    return held;
}

int SessionTable::entryToReplace(bool withProof, uint32_t address) const
{
    // Below every other rank lies what a request without proof may not take:
    // a session in use or one the interface made.
    const auto rank = [this, withProof, address](const WebSession& e) {
        if (e.age < 0) return ReplaceRank{true, 0, false, false, 0};
        if (!withProof && (e.used || e.proven)) return kUntouchable;
        return ReplaceRank{false, entriesHeldBy(e.address), e.address == address, !e.used, e.age};
    };
    int chosen = 0;
    for (int i = 1; i < kEntries; ++i) {
        if (rank(entries_[static_cast<std::size_t>(i)]) > rank(entries_[static_cast<std::size_t>(chosen)])) chosen = i;
    }
    return rank(entries_[static_cast<std::size_t>(chosen)]) == kUntouchable ? -1 : chosen;
}

int32_t SessionTable::createSession(int32_t drawn, bool withProof, uint32_t address)
{
    int32_t id = drawn;
    while (idInUse(id)) ++id;
    const int chosen = entryToReplace(withProof, address);
    if (chosen < 0) return id;
    ageEntries();

    WebSession& e = entries_[static_cast<std::size_t>(chosen)];
    e.id = id;
    e.age = 0;
    e.used = false;
    e.proven = withProof;
    e.address = address;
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
