#pragma once

#include "web/server/address_turns.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

// The addresses with whole heads waiting for a worker, in the order of
// their turns (AddressTurns), kept as heads come whole and go (handed over
// or closed): with thousands of addresses waiting, whose turn it is costs a
// step in the line, not a look at every head.
class WholeHeadTurns {
public:
    // A whole head of address waits: the address joins the back of the line
    // unless one of its heads waits already.
    void came(uint32_t address);
    // A whole head of address waits no more; with its last, the address
    // leaves the line.
    void gone(uint32_t address);
    // The address whose turn it is once last has had its own; none when no
    // whole head waits.
    std::optional<uint32_t> nextAfter(uint32_t last) { return turns_.nextAfter(last); }

private:
    AddressTurns turns_;
    std::unordered_map<uint32_t, int> waiting_;
};
