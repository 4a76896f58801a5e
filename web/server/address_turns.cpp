#include "web/server/address_turns.h"

#include <algorithm>

void AddressTurns::join(uint32_t address)
{
    if (inLine_.insert(address).second) line_.push_back(address);
}

void AddressTurns::leave(uint32_t address)
{
    if (inLine_.erase(address) > 0) dropFromLine(address);
}

void AddressTurns::keepOnly(const std::function<bool(uint32_t address)>& waits)
{
    std::erase_if(line_, [this, &waits](uint32_t address) {
        if (waits(address)) return false;
        inLine_.erase(address);
        return true;
    });
}

std::optional<uint32_t> AddressTurns::nextAfter(uint32_t last)
{
    if (inLine_.contains(last)) {
        dropFromLine(last);
        line_.push_back(last);
    }
    if (line_.empty()) return std::nullopt;
    return line_.front();
}

void AddressTurns::dropFromLine(uint32_t address)
{
    // Each address is in line once, and the one whose turn ends is mostly
    // at the front: the look stops where it is found.
    line_.erase(std::ranges::find(line_, address));
}
