#pragma once

#include "platform/random_bytes.h"
#include "web/server/address_shares.h"
#include "web/server/press_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

// One browser session: the id given to the page, its first client slot,
// whether the entry holds a session, the address of the peer that created
// it, when the session was last created or named (on the table's clock), and
// whether a request with the browser's proof of the interface's own origin
// ever created or named it (a page another site loaded never does).
struct WebSession {
    int32_t id = -1;
    int32_t firstSlot = -1;
    bool taken = false;
    uint32_t address = 0;
    int64_t lastNamedNs = 0;
    bool claimed = false;
};

// The browser sessions of the server and their client slots. Entry i owns the
// client slots 2i+3 and 2i+4; the remote-control id -1 has no entry and uses
// slots 29 and 30. Read and written only while the server mutex is held.
//
// Who may take an entry goes by how long ago its session was last created or
// named: within server_limits::kSessionLive it is live (a tab in use); after
// server_limits::kSessionStale it is stale (a tab closed or left); between
// the two it is quiet (a tab closed, or one in the background).
class SessionTable {
public:
    // Monotonic nanoseconds.
    using Clock = std::function<int64_t()>;

    static constexpr int kEntries = 13;
    static constexpr int kClientSlots = 31;
    static constexpr int kRemoteControlId = -1;
    static constexpr int kRemoteControlSlot = 29;

    SessionTable();
    explicit SessionTable(Clock clock);

    // The first slot of the entry holding id, or -1. The session counts as
    // named now only when the request comes from the address the entry was
    // given to: a computer that asks for every id keeps no session it does
    // not use. Call it only for a request with the browser's proof of the
    // interface's own origin: a page without it changes nothing others use.
    int findSession(int32_t id, uint32_t address);

    // Creates a session for a peer at address; its id is drawn (a number from
    // drawSessionNumber, never 0), raised by one until no entry holds it. Any
    // request takes a free entry, else the stale entry named longest ago, so that
    // a bookmark opens however many tabs were closed before it, else an entry its
    // own address made without the proof that no request with it has named since
    // (created longest ago), so that another site's bursts of "/st" in the
    // operator's browser cost the operator's next bookmark nothing. A request
    // without the browser's proof of the interface's own origin (another site's
    // image or frame may ask for "/st") takes nothing more: nothing else another
    // address holds. With the proof, an address at or over its share (the entries
    // over the addresses holding one, its own included, never less than one)
    // takes next its own entry named longest ago and never one of another
    // address, so that a busy script never ends another computer's tab, even one
    // in the background whose entry has gone quiet; one exactly at its share
    // may also take a quiet entry of an address over its share when that was
    // named longer ago than any of its own. An address under its share
    // takes next by GiveWayOrder, a quiet entry being one named before the live
    // time: first the quiet entries of every address over its share, then the
    // quiet entries of the addresses within it that hold more than one, then
    // the live entries of the address holding the most (when it is over its
    // share); an address's only entry, quiet, only when no address is over its
    // share; within each, one no proven request ever named first (another
    // site's page), then the one named longest ago. So neither another site's
    // page nor one busy script keeps the other computers out, a computer's
    // closed tabs go before another's tabs in use, and a busy script's excess
    // before a computer's only tab in the background. An address within its
    // share never loses a live entry to another, so a computer's only tab is
    // never ended by others. With no entry it may take, the session takes
    // none: the id returned names no entry (firstSlotOf gives -1).
    int32_t createSession(int32_t drawn, bool withProof, uint32_t address);

    // The first slot of the entry holding id, -1 when none does; not a lookup.
    int firstSlotOf(int32_t id) const;

    // The button presses carried out for the client slots; a new session's
    // slots start with none.
    PressRecord& presses() { return presses_; }

    const WebSession& entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }

private:
    bool idInUse(int32_t id) const;
    int entryToReplace(bool withProof, uint32_t address, int64_t now) const;
    AddressShares holdings() const;

    Clock clock_;
    std::array<WebSession, kEntries> entries_{};
    PressRecord presses_;
};

// Fills its bytes with random ones: the system's source, or a test's.
using SessionRandomSource = void (*)(std::span<uint8_t>);

// A session id to give out: a number from 1 to 32767 from the random source,
// so that no page can guess the id of another's session. Never 0, which
// names no session yet.
int32_t drawSessionNumber(SessionRandomSource source = platform::randomBytes);
