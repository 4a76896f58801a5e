#include "web/server/frame_slots.h"

#include "web/server/address_shares.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

using server_limits::kFrameConnections;
using server_limits::kFrameConnectionsPerAddress;

namespace {

constexpr int64_t kIdleNs = std::chrono::nanoseconds(server_limits::kFrameSlotIdleTime).count();

} // namespace

FrameSlots::FrameSlots(std::function<void(int worker)> end, platform::MonotonicClock clock)
    : end_(std::move(end)), clock_(std::move(clock))
{
}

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
    slots_[static_cast<std::size_t>(worker)] = Slot{true, false, address, clock_()};
    return true;
}

void FrameSlots::noteRequest(int worker)
{
    std::lock_guard lock(mutex_);
    slots_[static_cast<std::size_t>(worker)].lastRequestNs = clock_();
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
    if (held.of(address) >= kFrameConnectionsPerAddress) return -1;
    const std::optional<uint32_t> most =
        held.underShare(address, kFrameConnections) ? held.mostAbove(address, 2) : std::nullopt;
    if (most) return silentLongest([&most](const Slot& slot) { return slot.address == *most; });
    return idleToGiveUp(held, address);
}

int FrameSlots::idleToGiveUp(const AddressShares& held, uint32_t address) const
{
    // Only a connection nobody uses (a hidden tab, which opens a new one when
    // it is shown) makes room, so that hidden tabs holding every slot never
    // shut out a tab in use.
    const int64_t idleSince = clock_() - kIdleNs;
    const auto idle = [idleSince](const Slot& slot) { return slot.lastRequestNs <= idleSince; };
    const std::optional<uint32_t> most = held.most();
    if (most && held.of(*most) > held.shareOf(address, kFrameConnections)) {
        const int excess = silentLongest([&most, &idle](const Slot& slot) { return slot.address == *most && idle(slot); });
        if (excess >= 0) return excess;
    }
    return silentLongest(idle);
}

int FrameSlots::silentLongest(const std::function<bool(const Slot&)>& test) const
{
    int found = -1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (!slot.counts() || !test(slot)) continue;
        if (found < 0 || slot.lastRequestNs < slots_[static_cast<std::size_t>(found)].lastRequestNs)
            found = static_cast<int>(i);
    }
    return found;
}
