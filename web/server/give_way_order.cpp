/*
 * Ranks a held unit by how early it gives way, against a share and largest holding fixed at
 * construction.
 */
#include "web/server/give_way_order.h"

#include <algorithm>

GiveWayOrder::GiveWayOrder(const AddressShares& held, uint32_t asker, int64_t bound)
    : held_(held), asker_(asker), share_(std::max<int64_t>(1, held.shareOf(asker, bound))), mostHeld_(held.mostHeld())
{
}

GiveWayRank GiveWayOrder::rankOf(uint32_t holder, bool quiet, bool neverNamed, int64_t silentNs) const
{
    const int64_t excess = excessOf(holder);
    const int64_t holds = held_.of(holder);
    const bool anyOver = mostHeld_ > share_;
    GiveWay way = GiveWay::Never;
    // With share 2 and holdings of 5 and 1, the single quiet unit stays Never.
    if (quiet && excess > 0) way = GiveWay::QuietOverShare;
    else if (quiet && (holds > 1 || !anyOver)) way = GiveWay::QuietWithinShare;
    else if (!quiet && anyOver && holds == mostHeld_) way = GiveWay::InUseOfTheMost;
    // Returned empty, since a leftover silentNs would outrank a default GiveWayRank in the
    // caller's comparison.
    if (way == GiveWay::Never) return {};
    return {way, neverNamed, silentNs, excess};
}
