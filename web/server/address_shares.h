#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

// How much of one bound of the server (connections, queued reply bytes,
// frame slots) each address holds, and who gives way when the bound
// is reached: an address holding less than its share, the bound over the
// addresses holding some of it (itself included), is never stalled or
// refused; the address holding the most makes room for it. Everyone behind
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
    // The address holding the most (the lowest of those that tie); none
    // when no address holds any.
    std::optional<uint32_t> most() const;
    // The address holding the most, when it holds at least needed more than
    // address does: giving way to it then evens the shares out rather than
    // only swapping them. None when no address does.
    std::optional<uint32_t> mostAbove(uint32_t address, int64_t needed) const;
    // Takes amount from what address holds (a connection closed, a reply
    // reset).
    void take(uint32_t address, int64_t amount);

private:
    std::unordered_map<uint32_t, int64_t> held_;
    int64_t total_ = 0;
};
