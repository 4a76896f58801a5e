// Sessions created (with the proof of origin or without), looked up and
// pressed in any order: every lookup gives -1 or a browser session's first
// slot, ids in use stay unique, a new session is found at once when it took an
// entry, no session in use gives way to it while one never used is left, a
// creation without the proof ends no session in use nor one the interface
// made (it takes no entry when nothing else is left), and the press counters
// stay inside their slots.
#include "web/server/session_table.h"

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

// The ids of the sessions a creation must keep while it has another entry to
// take: those in use and, without the proof, those the interface made; spare
// tells whether there is such another entry.
std::set<int32_t> keptIds(const SessionTable& table, bool withProof, bool& spare)
{
    std::set<int32_t> ids;
    spare = false;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        const WebSession& e = table.entry(i);
        if (e.age >= 0 && (e.used || (!withProof && e.proven))) ids.insert(e.id);
        else spare = true;
    }
    return ids;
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
            bool spare = false;
            const std::set<int32_t> kept = keptIds(table, withProof, spare);
            const int32_t id = table.createSession(value & 0x7FFF, withProof);
            for (const int32_t k : kept)
                if ((spare || !withProof) && table.firstSlotOf(k) < 0) __builtin_trap();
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
