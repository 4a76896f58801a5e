#include "web/server/frame_slots.h"

#include <algorithm>

using server_limits::kFrameConnections;
using server_limits::kFrameConnectionsPerAddress;

bool FrameSlots::hasRoom(uint32_t address)
{
    std::lock_guard lock(mutex_);
    return roomFor(address);
}

bool FrameSlots::claim(int worker, uint32_t address)
{
    std::lock_guard lock(mutex_);
    if (!roomFor(address)) return false;
    slots_[static_cast<std::size_t>(worker)] = Slot{true, address};
    return true;
}

void FrameSlots::release(int worker)
{
    std::lock_guard lock(mutex_);
    slots_[static_cast<std::size_t>(worker)].held = false;
}

bool FrameSlots::roomFor(uint32_t address) const
{
    const auto held = std::ranges::count_if(slots_, [](const Slot& slot) { return slot.held; });
    const auto fromAddress =
        std::ranges::count_if(slots_, [address](const Slot& slot) { return slot.held && slot.address == address; });
    return held < kFrameConnections && fromAddress < kFrameConnectionsPerAddress;
}
