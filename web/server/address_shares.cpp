#include "web/server/address_shares.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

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

int64_t AddressShares::mostHeld() const
{
    int64_t most = 0;
    for (const auto& [holder, held] : held_) most = std::max(most, held);
    return most;
}

std::vector<std::vector<uint32_t>> AddressShares::tiesMostFirst() const
{
    std::map<int64_t, std::vector<uint32_t>, std::greater<>> byHeld;
    for (const auto& [holder, held] : held_) byHeld[held].push_back(holder);
    std::vector<std::vector<uint32_t>> groups;
    groups.reserve(byHeld.size());
    for (auto& [held, holders] : byHeld) {
        std::ranges::sort(holders);
        groups.push_back(std::move(holders));
    }
    return groups;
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
