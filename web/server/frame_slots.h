#pragma once

#include "platform/clock.h"
#include "web/server/server_limits.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

// The frame connections the workers hold, and whose address each came from:
// at most server_limits::kFrameConnections in all, so that frame connections
// never take the page-load workers, and kFrameConnectionsPerAddress from one
// address. Every other request holds its worker only while its reply is
// built, so the page-load workers are soon free again. A frame connection
// takes its slot with its first frame: one that stays silent waits in the
// listener's table and holds none. When every slot is held, a connection
// that has asked for nothing for server_limits::kFrameSlotIdleTime is idle (a
// hidden tab answers pings and asks for nothing; its page opens a new
// connection when it is shown again), and a slot is given up (its connection
// closed) by GiveWayOrder, the share being kFrameConnections over the
// addresses holding a slot, the asker's included, never less than one. To an
// address under its share: an idle connection of an address over its share,
// else an idle one of an address within its share holding more than one, else
// one of the address holding the most when that is over its share, else,
// when nobody is over, any idle connection; of each, the one that has asked
// for nothing the longest. An address at or over its share takes only an
// idle connection of its own or of an address over its share, so that it
// never ends another computer's hidden tab.
class FrameSlots {
public:
    // end asks the worker that holds a slot to end its connection; the
    // worker gives the slot back as the connection ends. clock tells when a
    // connection last asked for something.
    FrameSlots(std::function<void(int worker)> end, platform::MonotonicClock clock);

    // Whether address may take a slot now (a handshake is refused when not).
    bool hasRoom(uint32_t address);
    // Takes a slot for the worker's connection from address; false when the
    // address or the server has none left.
    bool claim(int worker, uint32_t address);
    // The worker's connection asked for something: it is in use.
    void noteRequest(int worker);
    // Frees the worker's slot, if it holds one.
    void release(int worker);

private:
    struct Slot {
        bool held = false;
        // Its connection is being ended to make room: the slot counts as free.
        bool givenUp = false;
        uint32_t address = 0;
        int64_t lastRequestNs = 0;
        bool counts() const { return held && !givenUp; }
    };
    bool roomFor(uint32_t address) const;
    // The slot whose connection should be ended to make room for one from
    // address; -1 when none may be taken.
    int slotToGiveUp(uint32_t address) const;

    std::function<void(int worker)> end_;
    platform::MonotonicClock clock_;
    std::mutex mutex_;
    std::array<Slot, server_limits::kWorkers> slots_{};
};
