#include "web/server/session_table.h"

#include "platform/clock.h"
#include "web/server/server_limits.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr int64_t kLiveNs = std::chrono::nanoseconds(server_limits::kSessionLive).count();
constexpr int64_t kStaleNs = std::chrono::nanoseconds(server_limits::kSessionStale).count();

// How fit an entry is to be replaced: its tier (free, stale, the asker's own
// one that no proven request ever named, idle, a live one of an address over
// its share, the asker's own, untouchable), then what its address holds and
// whether it is the asker's (idle entries) or whether no proven request ever
// named it (entries over a share), then how long ago it was named.
enum class Tier { Untouchable, Own, OverShare, Idle, OwnUnclaimed, Stale, Free };
using ReplaceRank = std::tuple<Tier, int64_t, bool, int64_t>;

} // namespace

int32_t drawSessionNumber(SessionRandomSource source)
{
    std::array<uint8_t, 2> bits{};
    int32_t drawn = 0;
    // 0 names no session yet (the routes start one for it), so it is drawn
    // again.
    while (drawn == 0) {
        source(bits);
        drawn = static_cast<int32_t>(((bits[0] << 8) | bits[1]) & 0x7FFF);
    }
    return drawn;
}

SessionTable::SessionTable() : SessionTable(platform::monotonicNanoseconds) {}

SessionTable::SessionTable(Clock clock) : clock_(std::move(clock)) {}

int SessionTable::findSession(int32_t id)
{
    for (WebSession& e : entries_) {
        if (e.taken && e.id == id) {
            e.lastNamedNs = clock_();
            e.claimed = true;
            return e.firstSlot;
        }
    }
    return -1;
}

int SessionTable::firstSlotOf(int32_t id) const
{
    for (const WebSession& e : entries_)
        if (e.taken && e.id == id) return e.firstSlot;
    return -1;
}

bool SessionTable::idInUse(int32_t id) const
{
    for (const WebSession& e : entries_)
        if (e.id == id) return true;
    return false;
}

AddressShares SessionTable::holdings() const
{
    AddressShares held;
    for (const WebSession& e : entries_)
        if (e.taken) held.add(e.address, 1);
    return held;
}

int SessionTable::entryToReplace(bool withProof, uint32_t address, int64_t now) const
{
    const AddressShares held = holdings();
    // An address at or over its share (never less than one entry, so that a
    // computer with none may take a closed tab's entry) makes room among its
    // own entries, so that a busy script never ends the tab of another
    // computer, even one in the background whose entry has gone idle.
    const int64_t share = std::max<int64_t>(1, held.shareOf(address, kEntries));
    const bool underShare = held.of(address) < share;
    // An asker under its share may take the live entries of the address
    // holding the most, when that one holds more than its share.
    const std::optional<uint32_t> most = held.most();
    const bool mostOver = most && held.of(*most) > share;
    const uint32_t mostAddress = most.value_or(address);
    const auto rank = [&held, mostOver, mostAddress, withProof, underShare, address, now](const WebSession& e) {
        constexpr ReplaceRank kUntouchable{Tier::Untouchable, 0, false, 0};
        if (!e.taken) return ReplaceRank{Tier::Free, 0, false, 0};
        const int64_t unnamed = now - e.lastNamedNs;
        if (unnamed >= kStaleNs) return ReplaceRank{Tier::Stale, 0, false, unnamed};
        const bool own = e.address == address;
        if (own && !e.claimed) return ReplaceRank{Tier::OwnUnclaimed, 0, true, unnamed};
        if (!withProof) return kUntouchable;
        if (!underShare) return own ? ReplaceRank{Tier::Own, 0, true, unnamed} : kUntouchable;
        if (unnamed >= kLiveNs) return ReplaceRank{Tier::Idle, held.of(e.address), own, unnamed};
        if (own) return ReplaceRank{Tier::Own, 0, true, unnamed};
        if (mostOver && e.address == mostAddress) return ReplaceRank{Tier::OverShare, 0, !e.claimed, unnamed};
        return kUntouchable;
    };
    int chosen = 0;
    ReplaceRank best = rank(entries_[0]);
    for (int i = 1; i < kEntries; ++i) {
        const ReplaceRank r = rank(entries_[static_cast<std::size_t>(i)]);
        if (r > best) {
            best = r;
            chosen = i;
        }
    }
    return std::get<Tier>(best) == Tier::Untouchable ? -1 : chosen;
}

int32_t SessionTable::createSession(int32_t drawn, bool withProof, uint32_t address)
{
    int32_t id = drawn;
    while (idInUse(id)) ++id;
    const int64_t now = clock_();
    const int chosen = entryToReplace(withProof, address, now);
    if (chosen < 0) return id;

    WebSession& e = entries_[static_cast<std::size_t>(chosen)];
    e.id = id;
    e.taken = true;
    e.address = address;
    e.lastNamedNs = now;
    e.claimed = withProof;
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
