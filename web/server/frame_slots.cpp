#include "web/server/frame_slots.h"

#include "web/server/address_shares.h"
#include "web/server/give_way_order.h"

#include <algorithm>
#include <chrono>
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
    const GiveWayOrder order(held, address, kFrameConnections);
    const int64_t now = clock_();
    const auto rank = [&order, address, now](const Slot& slot) {
        if (!slot.counts()) return GiveWayRank{};
        // Only a connection nobody uses (a hidden tab, which opens a new one
        // when it is shown) is quiet.
        const int64_t silent = now - slot.lastRequestNs;
        const bool idle = silent >= kIdleNs;
        if (order.askerUnderShare()) return order.rankOf(slot.address, idle, false, silent);
        // An asker at or over its share ends no other computer's hidden tab:
        // only an idle connection of its own or of an address over its share.
        if (!idle || (slot.address != address && order.excessOf(slot.address) <= 0)) return GiveWayRank{};
        return GiveWayRank{GiveWay::QuietOverShare, false, silent, order.excessOf(slot.address)};
    };
    int found = -1;
    GiveWayRank best;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const GiveWayRank r = rank(slots_[i]);
        if (r > best) {
            best = r;
            found = static_cast<int>(i);
        }
    }
    return found;
}
