#include "web/server/address_shares.h"

void AddressShares::add(uint32_t address, int64_t amount)
{
    if (amount <= 0) return;
    held_[address] += amount;
    total_ += amount;
}

int64_t AddressShares::of(uint32_t address) const
{
    const auto found = held_.find(address);
    return found == held_.end() ? 0 : found->second;
}

int64_t AddressShares::shareOf(uint32_t address, int64_t bound) const
{
    const auto holders = static_cast<int64_t>(held_.size()) + (of(address) == 0 ? 1 : 0);
    return bound / holders;
}

bool AddressShares::underShare(uint32_t address, int64_t bound) const
{
    // Whole units: an address at the share rounded down is not under it, so
    // a bound that does not divide evenly never has two addresses take a
    // unit from each other in turn.
    return of(address) < shareOf(address, bound);
}

std::optional<uint32_t> AddressShares::most() const
{
    std::optional<uint32_t> most;
    int64_t mostHeld = 0;
    for (const auto& [holder, held] : held_) {
        // Ties go to the lowest address, so the choice does not hang on the
        // table's order.
        if (!most || held > mostHeld || (held == mostHeld && holder < *most)) {
            most = holder;
            mostHeld = held;
        }
    }
    return most;
}

std::optional<uint32_t> AddressShares::mostAbove(uint32_t address, int64_t needed) const
{
    const std::optional<uint32_t> holder = most();
    if (!holder || of(*holder) < of(address) + needed) return std::nullopt;
    return holder;
}

void AddressShares::take(uint32_t address, int64_t amount)
{
    const auto found = held_.find(address);
    if (found == held_.end()) return;
    const int64_t taken = amount < found->second ? amount : found->second;
    total_ -= taken;
    found->second -= taken;
    if (found->second == 0) held_.erase(found);
}
