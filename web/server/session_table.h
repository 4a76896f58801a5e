#pragma once

#include <array>
#include <cstdint>

// One browser session: the id given to the page, its first client slot, the
// number of lookups since it was last seen (-1: the entry is free), whether a
// request with the browser's proof of the interface's own origin has named it
// since it was created, whether such a request created it, and the address
// of the peer that created it.
struct WebSession {
    int32_t id = -1;
    int32_t firstSlot = -1;
    int32_t age = -1;
    bool used = false;
    bool proven = false;
    uint32_t address = 0;
};

// The browser sessions of the server and their client slots. Entry i owns the
// client slots 2i+3 and 2i+4; the remote-control id -1 has no entry and uses
// slots 29 and 30. Read and written only while the server mutex is held.
class SessionTable {
public:
    static constexpr int kEntries = 13;
    static constexpr int kClientSlots = 31;
    static constexpr int kRemoteControlId = -1;
    static constexpr int kRemoteControlSlot = 29;
    static constexpr int32_t kAgeLimit = 2147483632;

    // Ages every taken entry, then returns the first slot of the entry holding
    // id (its age back to 0), or -1. Call it only for a request with the
    // browser's proof of the interface's own origin: the session counts as in
    // use from then on.
    int findSession(int32_t id);

    // Creates a session for a peer at address; its id is drawn (a number from
    // 0 to 32767), raised by one until no entry holds it. For a request with
    // the browser's proof of the interface's own origin it takes the first
    // free entry, else an entry of the address holding the most (the asker's
    // own when it holds as many), so that a host opening sessions without
    // end never takes the one of a page from another address: of those, the
    // oldest of the sessions never used, else the least recently used one.
    // Without that proof (another site's image or frame may ask for "/st") it
    // takes a free entry or the oldest that such a request made and nobody
    // used, never one in use or made by the interface itself; with no such
    // entry the session takes none, so that its first lookup fails and its
    // page asks to renew it. An entry taken ages the others as a lookup does,
    // so that ages order the sessions by their last creation or lookup.
    int32_t createSession(int32_t drawn, bool withProof, uint32_t address);

    // The first slot of the entry holding id, -1 when none does; not a lookup.
    int firstSlotOf(int32_t id) const;

    // Press number of the last button press carried out for a client slot.
    int32_t lastPress(int slot) const;
    void setLastPress(int slot, int32_t press);

    const WebSession& entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }

private:
    void ageEntries();
    bool idInUse(int32_t id) const;
    int entryToReplace(bool withProof, uint32_t address) const;
    int entriesHeldBy(uint32_t address) const;

    std::array<WebSession, kEntries> entries_{};
    std::array<int32_t, kClientSlots> lastPress_ = filledLastPress();

    static constexpr std::array<int32_t, kClientSlots> filledLastPress()
    {
        std::array<int32_t, kClientSlots> values{};
        values.fill(-1);
        return values;
    }
};

// A session id to give out: a number from 0 to 32767 from the system's random
// source, so that no page can guess the id of another's session.
int32_t drawSessionNumber();
