// Sessions created (with the proof of origin or without, from one of four
// addresses), looked up and pressed in any order: every lookup gives -1 or a
// browser session's first slot, ids in use stay unique, a new session is
// found at once when it took an entry, a free entry goes first, with the
// proof the entry taken is one of the address holding the most (the asker's
// own when it holds as many) and no session of those in use gives way while
// one never used is left, a creation without the proof ends no session in
// use nor one the interface made (it takes no entry when nothing else is
// left), and the press counters stay inside their slots.
#include "web/server/session_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace {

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
        if (e.age < 0) continue;
        if (!ids.insert(e.id).second || e.firstSlot != 2 * i + 3) __builtin_trap();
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
    return static_cast<int>(std::ranges::count_if(
        entries, [address](const WebSession& e) { return e.age >= 0 && e.address == address; }));
}

// Whether entry e of a full table may give way to a creation with the proof
// from address: it is one of the address holding the most, the asker's own
// when it holds as many, and never used unless all of those are in use.
bool mayGiveWay(const Entries& before, const WebSession& e, uint32_t address)
{
    int most = 0;
    for (const WebSession& other : before) most = std::max(most, heldBy(before, other.address));
    const bool askerGives = heldBy(before, address) == most;
    const auto gives = [&](const WebSession& other) {
        return askerGives ? other.address == address : heldBy(before, other.address) == most;
    };
    const bool neverUsedLeft = std::ranges::any_of(before, [&](const WebSession& other) { return gives(other) && !other.used; });
    return gives(e) && !(neverUsedLeft && e.used);
}

// Checks the entry the session id took (if any) against the table before
// its creation.
void checkTaken(const Entries& before, const SessionTable& table, int32_t id, bool withProof, uint32_t address)
{
    const int slot = table.firstSlotOf(id);
    if (slot < 0) return;
    const WebSession& was = before[static_cast<std::size_t>((slot - 3) / 2)];
    if (was.age < 0) return;
    if (std::ranges::any_of(before, [](const WebSession& e) { return e.age < 0; })) __builtin_trap();
    if (!withProof && (was.used || was.proven)) __builtin_trap();
    if (withProof && !mayGiveWay(before, was, address)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    SessionTable table;
    const uint8_t* end = data + size;
    for (const uint8_t* at = data; at < end;) {
        const uint8_t op = *at++;
        const int32_t value = read16(at, end);
        switch (op % 4) {
        case 0: {
            const bool withProof = (op & 4) != 0;
            const uint32_t address = (op >> 3) & 3;
            const Entries before = entriesOf(table);
            const bool spare = std::ranges::any_of(before, [](const WebSession& e) { return e.age < 0 || !(e.used || e.proven); });
            const int32_t id = table.createSession(value & 0x7FFF, withProof, address);
            checkTaken(before, table, id, withProof, address);
            if ((spare || withProof) != (table.findSession(id) >= 0)) __builtin_trap();
            break;
        }
        case 1: {
            const int slot = table.findSession(static_cast<int16_t>(value));
            if (slot != -1 && (slot < 3 || slot > 27 || slot % 2 == 0)) __builtin_trap();
            break;
        }
        case 2: table.setLastPress(static_cast<int8_t>(value >> 8), value & 0xFF); break;
        default:
            if (table.lastPress(static_cast<int8_t>(value >> 8)) < -1) __builtin_trap();
            break;
        }
        checkEntries(table);
    }
    return 0;
}
