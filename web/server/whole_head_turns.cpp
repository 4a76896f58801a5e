/*
 * Counts the whole heads of each address, so that only the first joins the line and only the last
 * leaves it.
 */
#include "web/server/whole_head_turns.h"

void WholeHeadTurns::came(uint32_t address)
{
    if (++waiting_[address] == 1) turns_.join(address);
}

void WholeHeadTurns::gone(uint32_t address)
{
    const auto found = waiting_.find(address);
    if (found == waiting_.end() || --found->second > 0) return;
    waiting_.erase(found);
    turns_.leave(address);
}
