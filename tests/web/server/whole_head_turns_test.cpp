#include "web/server/whole_head_turns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The addresses in the order of their turns, each head handed over as its
// address has its turn, from last on.
std::vector<uint32_t> handOverAll(WholeHeadTurns& turns, uint32_t last)
{
    std::vector<uint32_t> order;
    for (std::optional<uint32_t> next; (next = turns.nextAfter(last));) {
        order.push_back(*next);
        turns.gone(*next);
        last = *next;
    }
    return order;
}

} // namespace

// Addresses take turns in the order their first waiting head came, one head
// each before any has a second, whatever their numbers; an address whose
// heads all went (closed) has no turn, and one whose head comes again joins
// the back.
TEST(WholeHeadTurns, EachAddressHasOneTurnBeforeAnyHasASecondInTheOrderTheyCame)
{
    WholeHeadTurns turns;
    for (const uint32_t address : {30u, 10u, 30u, 20u, 30u, 40u, 10u}) turns.came(address);
    turns.gone(40);
    turns.came(40);
    EXPECT_EQ(handOverAll(turns, 0), (std::vector<uint32_t>{30, 10, 20, 40, 30, 10, 30}));
    turns.came(10);
    turns.came(20);
    EXPECT_EQ(handOverAll(turns, 30), (std::vector<uint32_t>{10, 20}));
}
