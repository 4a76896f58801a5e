#pragma once

// The properties every creation of a browser session keeps (see
// give_way_check.h for those of the shares): a free entry is taken first,
// else the stale entry named longest ago, else the asker's own entry that no
// proven request named (created longest ago); a request without the proof
// takes nothing more; with it, an asker over its share takes only its own
// entries, one at its share those and the quiet entries of addresses over
// their share, the one named longest ago first, and one under it takes by
// the shares, a quiet entry being one named more than the live time ago.

#include "tests/web/give_way_check.h"
#include "web/server/server_limits.h"
#include "web/server/session_table.h"

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace session_take_check {

using Entries = std::array<WebSession, SessionTable::kEntries>;
using give_way_check::Kind;
using give_way_check::VictimClass;

inline Entries entriesOf(const SessionTable& table)
{
    Entries entries{};
    for (int i = 0; i < SessionTable::kEntries; ++i) entries[static_cast<std::size_t>(i)] = table.entry(i);
    return entries;
}

// What is wrong with the creation that took entry taken (-1: none) from
// before, for a request from asker at now; empty when nothing is. With it,
// the class of the entry taken, which names no address.
inline std::pair<std::string, VictimClass> check(const Entries& before, int64_t now, uint32_t asker, bool withProof,
                                                 int taken)
{
    constexpr int64_t kLiveNs = std::chrono::nanoseconds(server_limits::kSessionLive).count();
    constexpr int64_t kStaleNs = std::chrono::nanoseconds(server_limits::kSessionStale).count();
    std::vector<give_way_check::Unit> units;
    std::vector<int> entryOfUnit;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        const WebSession& e = before[static_cast<std::size_t>(i)];
        if (!e.taken) continue;
        units.push_back({e.address, now - e.lastNamedNs >= kLiveNs, !e.claimed, now - e.lastNamedNs});
        entryOfUnit.push_back(i);
    }
    const give_way_check::Take take(units, asker, SessionTable::kEntries);
    int victim = -1;
    for (std::size_t u = 0; u < entryOfUnit.size(); ++u)
        if (entryOfUnit[u] == taken) victim = static_cast<int>(u);
    // The tiers before the shares, each taken named (or created) longest ago.
    using Test = bool (*)(const WebSession&, uint32_t, int64_t);
    const std::pair<Kind, Test> tiers[] = {
        {Kind::Free, [](const WebSession& e, uint32_t, int64_t) { return !e.taken; }},
        {Kind::Stale, [](const WebSession& e, uint32_t, int64_t at) { return e.taken && at - e.lastNamedNs >= kStaleNs; }},
        {Kind::OwnUnclaimed, [](const WebSession& e, uint32_t address, int64_t) {
             return e.taken && e.address == address && !e.claimed;
         }},
    };
    for (const auto& [kind, test] : tiers) {
        bool any = false;
        for (const WebSession& e : before) any = any || test(e, asker, now);
        if (!any) continue;
        if (taken < 0) return {"refused while a free, stale or own unproven entry was there", {}};
        const WebSession& t = before[static_cast<std::size_t>(taken)];
        if (!test(t, asker, now)) return {"passed over a free, stale or own unproven entry", {}};
        for (const WebSession& e : before)
            if (e.taken && test(e, asker, now) && e.lastNamedNs < t.lastNamedNs) return {"passed over one named longer ago", {}};
        return {"", {kind, t.taken ? take.heldBy(t.address) : 0, t.taken ? now - t.lastNamedNs : 0, !t.claimed}};
    }
    if (!withProof) return {taken < 0 ? "" : "took another's entry without the proof", {}};
    // At or over its share: its own, and when at its share a quiet entry of
    // an address over its share.
    const bool atShare = take.heldBy(asker) == take.share();
    return take.check(victim, [asker, atShare, &take](const give_way_check::Unit& u) {
        return u.address == asker || (atShare && u.quiet && take.over(u.address));
    });
}

} // namespace session_take_check
