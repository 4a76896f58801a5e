#pragma once

#include "web/server/address_shares.h"

#include <compare>
#include <cstdint>

// Who gives way when every unit of a bound that is given out one at a time
// (the browser sessions, the frame slots) is held and an address asks for
// one. The share is the bound over the addresses holding a unit, the asker
// included, and never less than one, so that a computer holding none may
// take a unit nobody uses even beside as many computers as there are units.
// A unit is quiet when nobody has used it for a while (a closed tab, or one
// in the background), else in use.
//
// To an asker under its share: first the quiet units of every address over
// its share; then the quiet units of the addresses within it that hold more
// than one, so that a computer's closed tabs go before another's tabs in
// use; then the units in use of the address holding the most, when over its
// share. An address's only unit, quiet, goes only when no address is over
// its share, so that a busy script's excess goes before a computer's only tab
// in the background, and a closed tab's unit still goes to a computer with
// none. An address within its share never loses a unit in use to another.
// Within one class: a unit nobody ever named first, then the one silent
// longest, then the one of the address most over its share. Nothing here
// goes by address number, so renumbering the addresses changes no choice.
enum class GiveWay { Never, InUseOfTheMost, QuietWithinShare, QuietOverShare };

struct GiveWayRank {
    GiveWay way = GiveWay::Never;
    bool neverNamed = false;
    int64_t silentNs = 0;
    // How many units the holder holds over the share.
    int64_t excess = 0;
    auto operator<=>(const GiveWayRank&) const = default;
};

class GiveWayOrder {
public:
    // held: the units each address holds now.
    GiveWayOrder(const AddressShares& held, uint32_t asker, int64_t bound);

    bool askerUnderShare() const { return held_.of(asker_) < share_; }
    bool askerAtShare() const { return held_.of(asker_) == share_; }
    // How many units address holds over the share (none or less when within).
    int64_t excessOf(uint32_t address) const { return held_.of(address) - share_; }

    // How early a unit of holder gives way to an asker under its share (the
    // higher, the earlier).
    GiveWayRank rankOf(uint32_t holder, bool quiet, bool neverNamed, int64_t silentNs) const;

private:
    AddressShares held_;
    uint32_t asker_;
    int64_t share_;
    int64_t mostHeld_;
};
