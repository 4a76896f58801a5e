// Sessions created (with the proof of origin or without, from one of twenty
// addresses), looked up and pressed in any order while the clock moves on by
// steps up to 11 minutes: every lookup gives -1 or a browser session's first
// slot, ids in use stay unique, a new session is found at once exactly when
// an entry it may take was left, and the entry it took is the one the rule
// picks: a free entry first, then the stale entry named longest ago, then
// the asker's own entry that no proven request created or named, then (with
// the proof only) for an asker at or over its share (13 over the addresses
// holding an entry, its own included, never less than one) its own entry
// named longest ago; for an asker under it an entry, live or quiet, of the
// address holding the most when that holds more than its share (one no
// proven request named first, then the one named longest ago), else the
// quiet entry named longest ago. Whatever the tiers: an address within its
// share never loses a live entry to another, nor a quiet one while another
// address holds more than its share; an asker at or over its share takes
// nothing another address holds but a stale entry, and neither does a
// request without the proof. Ids are never 0 (no session yet). A lookup
// names its session now, and the press counters stay inside their slots.
#include "web/server/server_limits.h"
#include "web/server/session_table.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kAddresses = 20;
constexpr int64_t kLiveNs = std::chrono::nanoseconds(server_limits::kSessionLive).count();
constexpr int64_t kStaleNs = std::chrono::nanoseconds(server_limits::kSessionStale).count();
// A clock step of the input: its 16 bits times 10 ms reach 655 s, past the
// stale age.
constexpr int64_t kStepNs = 10'000'000;

int32_t read16(const uint8_t*& at, const uint8_t* end)
{
    int32_t v = 0;
    for (int i = 0; i < 2 && at < end; ++i) v = (v << 8) | *at++;
    return v;
}

void checkEntries(const SessionTable& table)
{
    std::set<int32_t> ids;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        const WebSession& e = table.entry(i);
        if (!e.taken) continue;
        if (e.id <= 0 || !ids.insert(e.id).second || e.firstSlot != 2 * i + 3) __builtin_trap();
    }
}

using Entries = std::array<WebSession, SessionTable::kEntries>;

Entries entriesOf(const SessionTable& table)
{
    Entries entries{};
    for (int i = 0; i < SessionTable::kEntries; ++i) entries[static_cast<std::size_t>(i)] = table.entry(i);
    return entries;
}

int heldBy(const Entries& entries, uint32_t address)
{
    return static_cast<int>(
        std::ranges::count_if(entries, [address](const WebSession& e) { return e.taken && e.address == address; }));
}

// The entries a creation may take at now, tier by tier: the first tier that
// holds any is the one it takes from.
struct Tiers {
    std::vector<const WebSession*> free, stale, ownUnclaimed, overShare, quiet, own;
};

// The asker's share: the entries over the addresses holding one, its own
// included, never less than one.
int shareOf(const Entries& before, uint32_t address)
{
    std::set<uint32_t> holders{address};
    for (const WebSession& e : before)
        if (e.taken) holders.insert(e.address);
    return std::max(1, SessionTable::kEntries / static_cast<int>(holders.size()));
}

// The address holding the most (the lowest of those that tie) when it holds
// more than share.
std::optional<uint32_t> overShareAddress(const Entries& before, int share)
{
    std::optional<uint32_t> most;
    for (const WebSession& e : before) {
        if (!e.taken) continue;
        const int held = heldBy(before, e.address);
        if (!most || held > heldBy(before, *most) || (held == heldBy(before, *most) && e.address < *most))
            most = e.address;
    }
    return most && heldBy(before, *most) > share ? most : std::nullopt;
}

Tiers tiersOf(const Entries& before, int64_t now, uint32_t address, bool withProof)
{
    const int share = shareOf(before, address);
    const bool askerUnder = heldBy(before, address) < share;
    const std::optional<uint32_t> over = overShareAddress(before, share);
    Tiers tiers;
    for (const WebSession& e : before) {
        const int64_t unnamed = now - e.lastNamedNs;
        if (!e.taken) tiers.free.push_back(&e);
        else if (unnamed >= kStaleNs) tiers.stale.push_back(&e);
        else if (e.address == address && !e.claimed) tiers.ownUnclaimed.push_back(&e);
        else if (!withProof) continue;
        else if (!askerUnder) {
            if (e.address == address) tiers.own.push_back(&e);
        } else if (e.address == over) tiers.overShare.push_back(&e);
        else if (unnamed >= kLiveNs) tiers.quiet.push_back(&e);
    }
    return tiers;
}

bool namedLongestAgo(const std::vector<const WebSession*>& among, const WebSession& e)
{
    return std::ranges::none_of(among, [&e](const WebSession* other) { return other->lastNamedNs < e.lastNamedNs; });
}

// Of the entries, those no proven request named when there are any, else
// all of them.
std::vector<const WebSession*> unclaimedFirst(const std::vector<const WebSession*>& tier)
{
    std::vector<const WebSession*> unclaimed;
    for (const WebSession* e : tier)
        if (!e->claimed) unclaimed.push_back(e);
    return unclaimed.empty() ? tier : unclaimed;
}

// What holds whatever the tiers: an entry of an address within its share
// never goes to another while it is live, nor while another address holds
// more than its share, and nothing another address holds but a stale entry
// goes to a request without the proof or to an asker at or over its share.
void checkNeverTaken(const Entries& before, const WebSession& was, bool withProof, uint32_t address, int64_t now)
{
    if (!was.taken || was.address == address) return;
    const int64_t unnamed = now - was.lastNamedNs;
    if (unnamed >= kStaleNs) return;
    const int share = shareOf(before, address);
    if (!withProof || heldBy(before, address) >= share) __builtin_trap();
    const bool withinShare = heldBy(before, was.address) <= share;
    const bool anyOver = std::ranges::any_of(
        before, [&before, share](const WebSession& e) { return e.taken && heldBy(before, e.address) > share; });
    if (withinShare && (unnamed < kLiveNs || anyOver)) __builtin_trap();
}

// Checks the entry the session id took (if any) against the table before
// its creation.
void checkTaken(const Entries& before, const SessionTable& table, int32_t id, bool withProof, uint32_t address, int64_t now)
{
    const Tiers tiers = tiersOf(before, now, address, withProof);
    const bool mayTake = !tiers.free.empty() || !tiers.stale.empty() || !tiers.ownUnclaimed.empty() ||
                         !tiers.overShare.empty() || !tiers.quiet.empty() || !tiers.own.empty();
    const int slot = table.firstSlotOf(id);
    if ((slot >= 0) != mayTake) __builtin_trap();
    if (slot < 0) return;
    const WebSession& was = before[static_cast<std::size_t>((slot - 3) / 2)];
    checkNeverTaken(before, was, withProof, address, now);
    const auto longestAgoOf = [&was](const std::vector<const WebSession*>& tier) {
        return std::ranges::count(tier, &was) == 1 && namedLongestAgo(tier, was);
    };
    bool fits = true;
    if (!tiers.free.empty()) fits = std::ranges::count(tiers.free, &was) == 1;
    else if (!tiers.stale.empty()) fits = longestAgoOf(tiers.stale);
    else if (!tiers.ownUnclaimed.empty()) fits = longestAgoOf(tiers.ownUnclaimed);
    else if (!tiers.overShare.empty()) fits = longestAgoOf(unclaimedFirst(tiers.overShare));
    else if (!tiers.quiet.empty()) fits = longestAgoOf(tiers.quiet);
    else fits = longestAgoOf(tiers.own);
    if (!fits) __builtin_trap();
    const WebSession& taken = table.entry((slot - 3) / 2);
    if (taken.lastNamedNs != now || taken.claimed != withProof) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    int64_t now = 0;
    SessionTable table([&now] { return now; });
    const uint8_t* end = data + size;
    for (const uint8_t* at = data; at < end;) {
        const uint8_t op = *at++;
        const int32_t value = read16(at, end);
        switch (op % 4) {
        case 0: {
            const bool withProof = (op & 4) != 0;
            const uint32_t address = (op >> 3) % kAddresses;
            const Entries before = entriesOf(table);
            const int32_t id = table.createSession(value % 0x7FFF + 1, withProof, address);
            checkTaken(before, table, id, withProof, address, now);
            break;
        }
        case 1: {
            const int slot = table.findSession(static_cast<int16_t>(value));
            if (slot != -1 && (slot < 3 || slot > 27 || slot % 2 == 0)) __builtin_trap();
            if (slot != -1 && (table.entry((slot - 3) / 2).lastNamedNs != now || !table.entry((slot - 3) / 2).claimed))
                __builtin_trap();
            break;
        }
        case 2: now += value * kStepNs; break;
        default:
            if ((op & 4) != 0) table.setLastPress(static_cast<int8_t>(value >> 8), value & 0xFF);
            else if (table.lastPress(static_cast<int8_t>(value >> 8)) < -1) __builtin_trap();
            break;
        }
        checkEntries(table);
    }
    return 0;
}
