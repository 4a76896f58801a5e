/*
 * Decides whether a numbered press is new and remembers it if so. take asks isCopy first and
 * records only a number that passes. A session slot has one record, in which a number's age does
 * not matter; another slot has a record per address, and there a number counts only while it is
 * recent.
 */
#include "web/server/press_record.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int64_t kScriptCopyWindowNs = std::chrono::nanoseconds(PressRecord::kScriptCopyWindow).count();

// The place of a slot that no session owns among the shared ones.
std::size_t sharedIndex(int slot)
{
    // Slots 0 to 2 keep their number and those after the session slots move down by 26, so slot 29
    // gets place 3.
    return static_cast<std::size_t>(slot < PressRecord::kFirstSessionSlot ? slot : slot - PressRecord::kSessionSlots);
}

bool validSlot(int slot) { return slot >= 0 && slot < PressRecord::kSlots; }

// The presses kept for address among a shared slot's, or the end.
template <class Shared>
auto findAddress(Shared& kept, uint32_t address)
{
    // An unused place also has address 0, so the address alone would not tell it from a real
    // entry.
    return std::find_if(kept.begin(), kept.end(), [address](const auto& a) { return a.used && a.address == address; });
}

} // namespace

PressRecord::PressRecord(platform::MonotonicClock clock)
    : clock_(std::move(clock)), shared_(static_cast<std::size_t>(kSlots - kSessionSlots))
{
}

bool PressRecord::isCopy(int slot, uint32_t address, int32_t press) const
{
    if (press <= 0 || !validSlot(slot)) return false;
    if (isSessionSlot(slot)) {
        return sessions_[static_cast<std::size_t>(slot - kFirstSessionSlot)].contains(press);
    }
    const AddressPresses* own = sharedOf(slot, address);
    return own != nullptr && recentIn(*own, press);
}

bool PressRecord::take(int slot, uint32_t address, int32_t press)
{
    // isCopy answers false for a bad number or slot as well, so its answer alone does not allow
    // recording.
    if (press <= 0 || !validSlot(slot) || isCopy(slot, address, press)) return false;
    if (isSessionSlot(slot)) {
        sessions_[static_cast<std::size_t>(slot - kFirstSessionSlot)].add(press);
    } else {
        takeShared(shared_[sharedIndex(slot)], address, press);
    }
    return true;
}

void PressRecord::clear(int slot)
{
    if (isSessionSlot(slot)) sessions_[static_cast<std::size_t>(slot - kFirstSessionSlot)] = Presses{};
}

const PressRecord::AddressPresses* PressRecord::sharedOf(int slot, uint32_t address) const
{
    const SharedPresses& kept = shared_[sharedIndex(slot)];
    const auto own = findAddress(kept, address);
    return own == kept.end() ? nullptr : &*own;
}

bool PressRecord::recentIn(const AddressPresses& kept, int32_t press) const
{
    return kept.numbers.containsAfter(press, clock_() - kScriptCopyWindowNs);
}

void PressRecord::takeShared(SharedPresses& kept, uint32_t address, int32_t press)
{
    auto own = findAddress(kept, address);
    if (own == kept.end()) {
        // Unused places first, then the address whose last press is oldest.
        own = std::min_element(kept.begin(), kept.end(), [](const AddressPresses& a, const AddressPresses& b) {
            // false orders before true, so a place in use is taken over only when none is free.
            return std::pair(a.used, a.lastNs) < std::pair(b.used, b.lastNs);
        });
        *own = AddressPresses{};
        own->address = address;
        own->used = true;
    }
    const int64_t now = clock_();
    own->numbers.add(press, now);
    own->lastNs = now;
}
