#include "web/server/press_record.h"

#include <algorithm>

namespace {

// The place of a slot that no session owns among the shared ones.
std::size_t sharedIndex(int slot)
{
    return static_cast<std::size_t>(slot < PressRecord::kFirstSessionSlot ? slot : slot - PressRecord::kSessionSlots);
}

} // namespace

bool PressRecord::take(int slot, uint32_t address, int32_t press)
{
    if (press <= 0 || slot < 0 || slot >= kSlots) return false;
    if (isSessionSlot(slot))
        return takeForSession(sessions_[static_cast<std::size_t>(slot - kFirstSessionSlot)], press);
    return takeShared(shared_[sharedIndex(slot)], address, press);
}

void PressRecord::clear(int slot)
{
    if (isSessionSlot(slot)) sessions_[static_cast<std::size_t>(slot - kFirstSessionSlot)] = SessionPresses{};
}

bool PressRecord::takeForSession(SessionPresses& kept, int32_t press)
{
    if (std::find(kept.numbers.begin(), kept.numbers.end(), press) != kept.numbers.end()) return false;
    kept.numbers[kept.next] = press;
    kept.next = (kept.next + 1) % kKeptPerSlot;
    return true;
}

bool PressRecord::takeShared(SharedPresses& kept, uint32_t address, int32_t press)
{
    auto own = std::find_if(kept.last.begin(), kept.last.end(),
                            [address](const AddressPress& p) { return p.taken != 0 && p.address == address; });
    if (own == kept.last.end()) {
        own = std::min_element(kept.last.begin(), kept.last.end(),
                               [](const AddressPress& a, const AddressPress& b) { return a.taken < b.taken; });
    } else if (own->press == press) {
        return false;
    }
    *own = AddressPress{address, press, ++kept.count};
    return true;
}
