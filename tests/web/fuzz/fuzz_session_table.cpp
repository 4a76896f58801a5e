// Sessions created (with the proof of origin or without, from one of twenty
// addresses), looked up and pressed in any order while the clock moves on by
// steps up to 11 minutes: every lookup gives -1 or a browser session's first
// slot, ids in use stay unique and never 0 (no session yet), a lookup from
// the session's own address names it now and one from another names
// nothing, a press taken is a copy when it comes again at once. Every
// creation keeps the properties of session_take_check.h (no live entry goes
// while a closed tab's entry is there, no live entry of an address within
// its share ever goes to another, no computer's only entry while another
// address is over its share, and so on), and a twin
// table fed the same input with the addresses renumbered (their order
// reversed) takes an entry of the same class each time: no choice goes by
// address number.
#include "tests/web/session_take_check.h"
#include "web/server/session_table.h"

#include <cstdint>
#include <set>

namespace {

constexpr uint32_t kAddresses = 20;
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

// Creates a session in table and checks the take; the class of the entry
// taken.
session_take_check::VictimClass create(SessionTable& table, int32_t drawn, bool withProof, uint32_t address,
                                       int64_t now)
{
    const session_take_check::Entries before = session_take_check::entriesOf(table);
    const int32_t id = table.createSession(drawn, withProof, address);
    const int slot = table.firstSlotOf(id);
    const int taken = slot < 0 ? -1 : (slot - 3) / 2;
    const auto [broken, victimClass] = session_take_check::check(before, now, address, withProof, taken);
    if (!broken.empty()) __builtin_trap();
    if (taken >= 0 && (table.entry(taken).lastNamedNs != now || table.entry(taken).claimed != withProof))
        __builtin_trap();
    return victimClass;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    int64_t now = 0;
    SessionTable table([&now] { return now; });
    SessionTable renumbered([&now] { return now; });
    const uint8_t* end = data + size;
    for (const uint8_t* at = data; at < end;) {
        const uint8_t op = *at++;
        const int32_t value = read16(at, end);
        switch (op % 4) {
        case 0: {
            const bool withProof = (op & 4) != 0;
            const uint32_t address = (op >> 3) % kAddresses;
            const int32_t drawn = value % 0x7FFF + 1;
            if (create(table, drawn, withProof, address, now) !=
                create(renumbered, drawn, withProof, kAddresses - 1 - address, now))
                __builtin_trap();
            break;
        }
        case 1: {
            const uint32_t address = (op >> 3) % kAddresses;
            const session_take_check::Entries before = session_take_check::entriesOf(table);
            const int slot = table.findSession(static_cast<int16_t>(value), address);
            renumbered.findSession(static_cast<int16_t>(value), kAddresses - 1 - address);
            if (slot != -1 && (slot < 3 || slot > 27 || slot % 2 == 0)) __builtin_trap();
            if (slot != -1) {
                // Only a request from its own address names a session.
                const auto i = static_cast<std::size_t>((slot - 3) / 2);
                const WebSession& found = table.entry(static_cast<int>(i));
                const bool own = found.address == address;
                if (own && (found.lastNamedNs != now || !found.claimed)) __builtin_trap();
                if (!own && (found.lastNamedNs != before[i].lastNamedNs || found.claimed != before[i].claimed))
                    __builtin_trap();
            }
            break;
        }
        case 2: now += value * kStepNs; break;
        default: {
            // A press taken is a copy when it comes again at once.
            const int slot = static_cast<int8_t>(value >> 8);
            if (table.presses().take(slot, op >> 3, value & 0xFF) && table.presses().take(slot, op >> 3, value & 0xFF))
                __builtin_trap();
            break;
        }
        }
        checkEntries(table);
    }
    return 0;
}
