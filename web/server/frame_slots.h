#pragma once

#include "web/server/server_limits.h"

#include <array>
#include <cstdint>
#include <mutex>

// The frame connections the workers hold, and whose address each came from:
// at most server_limits::kFrameConnections in all, so that frame connections
// never take the page-load workers, and kFrameConnectionsPerAddress from one
// address. Every other request holds its worker only while its reply is
// built, so the page-load workers are soon free again. A frame connection
// takes its slot with its first frame: one that stays silent waits in the
// listener's table and holds none.
class FrameSlots {
public:
    // Whether address may take a slot now (a handshake is refused when not).
    bool hasRoom(uint32_t address);
    // Takes a slot for the worker's connection from address; false when the
    // address or the server has none left.
    bool claim(int worker, uint32_t address);
    // Frees the worker's slot, if it holds one.
    void release(int worker);

private:
    bool roomFor(uint32_t address) const;

    struct Slot {
        bool held = false;
        uint32_t address = 0;
    };
    std::mutex mutex_;
    std::array<Slot, server_limits::kWorkers> slots_{};
};
