#include "web/server/session_table.h"

#include "platform/clock.h"
#include "web/server/give_way_order.h"
#include "web/server/server_limits.h"

#include <chrono>
#include <tuple>
#include <utility>

namespace {

constexpr int64_t kLiveNs = std::chrono::nanoseconds(server_limits::kSessionLive).count();
constexpr int64_t kStaleNs = std::chrono::nanoseconds(server_limits::kSessionStale).count();

// How fit an entry is to be replaced: its tier (free, stale, the asker's own
// one that no proven request ever named, another address's that gives way by
// the shares, the asker's own, untouchable), then within the tier by how
// long ago it was named, or for another address's entry by GiveWayOrder.
enum class Tier { Untouchable, Own, Shared, OwnUnclaimed, Stale, Free };
using ReplaceRank = std::tuple<Tier, GiveWayRank>;

ReplaceRank byAge(Tier tier, int64_t unnamed)
{
    return {tier, GiveWayRank{GiveWay::Never, false, unnamed, 0}};
}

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

SessionTable::SessionTable(Clock clock) : clock_(std::move(clock)), presses_(clock_) {}

int SessionTable::findSession(int32_t id, uint32_t address)
{
    for (WebSession& e : entries_) {
        if (e.taken && e.id == id) {
            if (e.address == address) {
                e.lastNamedNs = clock_();
                e.claimed = true;
            }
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
    const GiveWayOrder order(holdings(), address, kEntries);
    const bool underShare = order.askerUnderShare();
    const bool atShare = order.askerAtShare();
    const auto rank = [&order, withProof, underShare, atShare, address, now](const WebSession& e) {
        if (!e.taken) return ReplaceRank{Tier::Free, {}};
        const int64_t unnamed = now - e.lastNamedNs;
        if (unnamed >= kStaleNs) return byAge(Tier::Stale, unnamed);
        const bool own = e.address == address;
        if (own && !e.claimed) return byAge(Tier::OwnUnclaimed, unnamed);
        if (!withProof) return ReplaceRank{Tier::Untouchable, {}};
        // An address at or over its share makes room among its own entries,
        // so that a busy script never ends the tab of another computer, even
        // one in the background whose entry has gone quiet. One at its share
        // may also take a quiet entry of an address over its share, named
        // longer ago than any of its own, so that a person's tab in use does
        // not end while another computer's closed tabs stay.
        if (!underShare) {
            const bool closedOfOver = atShare && unnamed >= kLiveNs && order.excessOf(e.address) > 0;
            return own || closedOfOver ? byAge(Tier::Own, unnamed) : ReplaceRank{Tier::Untouchable, {}};
        }
        const GiveWayRank way = order.rankOf(e.address, unnamed >= kLiveNs, !e.claimed, unnamed);
        return ReplaceRank{way.way == GiveWay::Never ? Tier::Untouchable : Tier::Shared, way};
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

static_assert(PressRecord::kFirstSessionSlot == 3 && PressRecord::kLastSessionSlot == 2 * SessionTable::kEntries + 2,
              "the press record's session slots are the entries' slots");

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
    presses_.clear(e.firstSlot);
    presses_.clear(e.firstSlot + 1);
    return id;
}
