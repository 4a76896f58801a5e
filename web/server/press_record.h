#pragma once

#include "params/param_types.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Which button presses the update channel has carried out, so that every
// press is carried out once: a request sent again after its answer was lost
// carries the press numbers it had, and a copy of a press already carried
// out is never carried out again.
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
// scripts that number their presses from 1 each time they run: there a press
// is a copy only when it carries the number of the last press from the same
// address, so a script run again is carried out, and two computers' scripts
// do not take each other's presses for copies.
//
// Used only with the server mutex held.
class PressRecord {
public:
    static constexpr int kSlots = kClientSlots;
    static constexpr int kFirstSessionSlot = 3;
    static constexpr int kLastSessionSlot = 28;
    static constexpr int kSessionSlots = kLastSessionSlot - kFirstSessionSlot + 1;
    // Far more presses than a person makes while one request waits to be
    // sent again, on every page of a session together.
    static constexpr std::size_t kKeptPerSlot = 64;
    // Addresses whose last press a shared slot keeps: the one that pressed
    // longest ago goes first.
    static constexpr std::size_t kKeptAddresses = 64;

    // Whether press, from a peer at address, is a new press for slot: a
    // number above 0 that is no copy. A new press is recorded.
    bool take(int slot, uint32_t address, int32_t press);

    // A new session took slot: none of its presses is a copy of the slot's
    // former session's.
    void clear(int slot);

private:
    struct SessionPresses {
        std::array<int32_t, kKeptPerSlot> numbers{};
        std::size_t next = 0;
    };
    struct AddressPress {
        uint32_t address = 0;
        int32_t press = 0;
        uint64_t taken = 0; // when, in presses taken on the slot; 0: unused
    };
    struct SharedPresses {
        std::array<AddressPress, kKeptAddresses> last{};
        uint64_t count = 0;
    };

    static bool isSessionSlot(int slot) { return slot >= kFirstSessionSlot && slot <= kLastSessionSlot; }
    static bool takeForSession(SessionPresses& kept, int32_t press);
    static bool takeShared(SharedPresses& kept, uint32_t address, int32_t press);

    std::array<SessionPresses, kSessionSlots> sessions_{};
    std::array<SharedPresses, kSlots - kSessionSlots> shared_{};
};
