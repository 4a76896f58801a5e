#include "web/server/frame_slots.h"

#include "platform/clock.h"
#include "web/server/address_shares.h"

#include <algorithm>
#include <optional>
#include <utility>

using server_limits::kFrameConnections;
using server_limits::kFrameConnectionsPerAddress;

FrameSlots::FrameSlots(std::function<void(int worker)> end) : end_(std::move(end)) {}

bool FrameSlots::hasRoom(uint32_t address)
{
    std::lock_guard lock(mutex_);
    return roomFor(address) || slotToGiveUp(address) >= 0;
}

bool FrameSlots::claim(int worker, uint32_t address)
{
    std::lock_guard lock(mutex_);
    if (!roomFor(address)) {
        const int other = slotToGiveUp(address);
        if (other < 0) return false;
        // Ended while the table is locked: the slot is still held, so its
        // worker still serves that connection.
        slots_[static_cast<std::size_t>(other)].givenUp = true;
        end_(other);
    }
    slots_[static_cast<std::size_t>(worker)] = Slot{true, false, address, platform::monotonicNanoseconds()};
    return true;
}

void FrameSlots::noteRequest(int worker)
{
    std::lock_guard lock(mutex_);
    slots_[static_cast<std::size_t>(worker)].lastRequestNs = platform::monotonicNanoseconds();
}

void FrameSlots::release(int worker)
{
    std::lock_guard lock(mutex_);
    slots_[static_cast<std::size_t>(worker)] = Slot{};
}

bool FrameSlots::roomFor(uint32_t address) const
{
    const auto held = std::ranges::count_if(slots_, &Slot::counts);
    const auto fromAddress =
        std::ranges::count_if(slots_, [address](const Slot& slot) { return slot.counts() && slot.address == address; });
    return held < kFrameConnections && fromAddress < kFrameConnectionsPerAddress;
}

int FrameSlots::slotToGiveUp(uint32_t address) const
{
    AddressShares held;
    for (const Slot& slot : slots_)
        if (slot.counts()) held.add(slot.address, 1);
    if (held.of(address) >= kFrameConnectionsPerAddress || !held.underShare(address, kFrameConnections)) return -1;
    const std::optional<uint32_t> most = held.mostAbove(address, 2);
    if (!most) return -1;
    int silentLongest = -1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (!slot.counts() || slot.address != *most) continue;
        if (silentLongest < 0 || slot.lastRequestNs < slots_[static_cast<std::size_t>(silentLongest)].lastRequestNs)
            silentLongest = static_cast<int>(i);
    }
    return silentLongest;
}
