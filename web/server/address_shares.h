#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

// How much of one bound of the server (connections, queued reply bytes,
// frame slots) each address holds, and who gives way when the bound
// is reached: an address holding less than its share, the bound over the
// addresses holding some of it (itself included), is never stalled or
// refused; the addresses holding the most make room for it. Everyone behind
// one NAT or proxy shares an address, so a few addresses that fill a bound
// never shut out another.
class AddressShares {
public:
    void add(uint32_t address, int64_t amount);
    int64_t of(uint32_t address) const;
    int64_t total() const { return total_; }
    // The share of bound for address: bound over the addresses holding some
    // of it, address included, in whole units (rounded down).
    int64_t shareOf(uint32_t address, int64_t bound) const;
    // Whether address holds less than its share of bound.
    bool underShare(uint32_t address, int64_t bound) const;
    // The most any address holds; none when no address holds any.
    int64_t mostHeld() const;
    // The addresses holding some, in groups that hold the same, the group
    // holding the most first, each group in ascending order (for isAmong).
    // Addresses that tie give way together (the oldest of what they hold
    // first), so that no address number decides between them.
    std::vector<std::vector<uint32_t>> tiesMostFirst() const;
    // Takes amount from what address holds (a connection closed, a reply
    // reset).
    void take(uint32_t address, int64_t amount);

private:
    std::unordered_map<uint32_t, int64_t> held_;
    int64_t total_ = 0;
};

// Whether address is one of addresses, in ascending order (a group that
// gives way together): a look costs little even when thousands tie.
inline bool isAmong(std::span<const uint32_t> addresses, uint32_t address)
{
    return std::ranges::binary_search(addresses, address);
}
