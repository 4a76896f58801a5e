#pragma once

#include "params/param_types.h"
#include "platform/clock.h"
#include "platform/recent_numbers.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// Which button presses and numbered zoom steps the update channel has
// carried out, so that every one is carried out once: a request sent again
// after its answer was lost carries the numbers it had, and a copy of a
// press or step already carried out is never carried out again. A page
// numbers its presses and its zoom steps from one count, so both share a
// slot's record, and "press" below stands for either.
//
// A session's slots are shared by every page of the session (a menu click
// keeps the session and loads a new page, a duplicated tab shares it), and
// the pages' requests interleave. So a session slot keeps the numbers of its
// last kKeptPerSlot presses, not only the last one, and a press is a copy
// when it carries one of them. That holds because a page never numbers a
// press as another page of the session did: each page counts on from a
// random start, which a computer that knows the session's id cannot guess
// either, so it cannot make the session's next press pass for a copy.
//
// The remote-control slots (and slot 0, which no session owns) are shared by
// scripts, which the server tells apart by address alone, and behind a proxy
// or a NAT not even so. There a press is a copy when its number is one that
// a press from the same address carried within the last kScriptCopyWindow,
// among that address's last kKeptPerSlot presses: a script gives every press
// a number no press of the last minute had (the README says how) and sends
// a number again only to repeat a request whose answer it lost, so every
// press of a request sent again is a copy, and every other press is new,
// however many scripts share the address or run within one second. The
// addresses are kept apart so that one computer's many presses never push
// another's out of the record.
//
// Used only with the server mutex held.
class PressRecord {
public:
    static constexpr int kSlots = kClientSlots;
    static constexpr int kFirstSessionSlot = 3;
    static constexpr int kLastSessionSlot = 28;
    static constexpr int kSessionSlots = kLastSessionSlot - kFirstSessionSlot + 1;
    // Far more presses and zoom steps than a person makes while one request
    // waits to be sent again, on every page of a session together, and than
    // a script makes in kScriptCopyWindow.
    static constexpr std::size_t kKeptPerSlot = 64;
    // Addresses whose presses a shared slot keeps: the one whose last press
    // is oldest goes first.
    static constexpr std::size_t kKeptAddresses = 64;
    // How long a script's press number stays a copy: far longer than a
    // script waits for an answer before it sends its request again, and
    // short enough that a number a script drew a minute ago is free again.
    static constexpr std::chrono::minutes kScriptCopyWindow{1};

    explicit PressRecord(platform::MonotonicClock clock = platform::monotonicNanoseconds);

    // Whether press, from a peer at address, would be a copy for slot of a
    // press carried out: a number above 0 that is recorded.
    bool isCopy(int slot, uint32_t address, int32_t press) const;

    // Records press, from a peer at address, as carried out for slot, as it
    // is carried out; false, recording nothing, when it is no new press (a
    // number of 0 or less, or a copy).
    bool take(int slot, uint32_t address, int32_t press);

    // A new session took slot: none of its presses is a copy of the slot's
    // former session's.
    void clear(int slot);

private:
    // The numbers, each with the monotonic nanosecond it was taken at.
    using Presses = RecentNumbers<kKeptPerSlot>;
    struct AddressPresses {
        uint32_t address = 0;
        Presses numbers;
        int64_t lastNs = 0;
        bool used = false;
    };
    using SharedPresses = std::array<AddressPresses, kKeptAddresses>;

    static bool isSessionSlot(int slot) { return slot >= kFirstSessionSlot && slot <= kLastSessionSlot; }
    const AddressPresses* sharedOf(int slot, uint32_t address) const;
    bool recentIn(const AddressPresses& kept, int32_t press) const;
    void takeShared(SharedPresses& kept, uint32_t address, int32_t press);

    platform::MonotonicClock clock_;
    std::array<Presses, kSessionSlots> sessions_{};
    // Held apart from the object: the shared slots' records are large.
    std::vector<SharedPresses> shared_;
};
