#pragma once

// What must hold after every take of a unit of a bound shared by address
// (a browser session, a frame slot) once every unit is held, stated as
// properties of the units before the take and the one taken, not as the
// order the server computes. The share is the bound over the addresses
// holding a unit, the asker included, never less than one; an address is
// over its share when it holds more, within it otherwise.
//
// For an asker under its share:
// - no unit in use went while a quiet unit was there that is not an
//   address's only one beside an address over its share (closed tabs go
//   before tabs in use), and a unit in use went only from an address holding
//   the most and over its share;
// - no quiet unit of an address within its share went while a quiet unit of
//   an address over its share was there;
// - no address's only unit went while another address was over its share;
// - of the units that could have gone in the victim's class, none was never
//   named while the victim was named, none silent longer, none of an address
//   further over;
// - the asker was refused only when no unit could go.
// For an asker at or over its share, only what the caller admits (its own,
// or an idle one of an address over its share) went, the one silent longest,
// and it was refused only when none could go.
//
// The class of a victim (kept equal when the addresses are renumbered) names
// no address: its kind, what its address held, how long it was silent,
// whether it was ever named.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace give_way_check {

struct Unit {
    uint32_t address = 0;
    bool quiet = false;
    bool neverNamed = false;
    int64_t silentNs = 0;
};

// Free, Stale and OwnUnclaimed are the browser sessions' own kinds, which
// go before any other.
enum class Kind { None, QuietOverShare, InUseOfTheMost, QuietWithinShare, AtOrOverShare, Free, Stale, OwnUnclaimed };

using VictimClass = std::tuple<Kind, int64_t, int64_t, bool>;

class Take {
public:
    // units: every unit held before the take; asker: the address asking.
    Take(std::vector<Unit> units, uint32_t asker, int64_t bound) : units_(std::move(units)), asker_(asker)
    {
        for (const Unit& u : units_) ++held_[u.address];
        const auto holders = static_cast<int64_t>(held_.size()) + (held_.contains(asker) ? 0 : 1);
        share_ = std::max<int64_t>(1, bound / holders);
        for (const auto& [address, count] : held_) most_ = std::max(most_, count);
    }

    int64_t share() const { return share_; }
    bool askerUnder() const { return heldBy(asker_) < share_; }
    int64_t heldBy(uint32_t address) const { return held_.contains(address) ? held_.at(address) : 0; }
    bool over(uint32_t address) const { return heldBy(address) > share_; }
    bool anyOver() const { return most_ > share_; }

    // The class a unit falls in for an asker under its share.
    Kind kindOf(const Unit& u) const
    {
        if (u.quiet && over(u.address)) return Kind::QuietOverShare;
        if (u.quiet && !onlyBesideOver(u)) return Kind::QuietWithinShare;
        if (!u.quiet && over(u.address) && heldBy(u.address) == most_) return Kind::InUseOfTheMost;
        return Kind::None;
    }

    VictimClass classOf(int victim, Kind kind) const
    {
        if (victim < 0) return {Kind::None, 0, 0, false};
        const Unit& v = unit(victim);
        return {kind, heldBy(v.address), v.silentNs, v.neverNamed};
    }

    // What is wrong with a take by an asker under its share (victim: the
    // index of the unit taken, -1 when the asker was refused); empty when
    // nothing is.
    std::string brokenUnderShare(int victim) const
    {
        const bool anyMayGo = std::ranges::any_of(units_, [this](const Unit& u) { return kindOf(u) != Kind::None; });
        if (victim < 0) return anyMayGo ? "refused while a unit could go" : "";
        const Unit& v = unit(victim);
        const auto there = [this](auto test) { return std::ranges::any_of(units_, test); };
        if (!v.quiet && there([this](const Unit& u) { return u.quiet && !onlyBesideOver(u); }))
            return "a unit in use went while a closed tab's unit was there";
        if (!v.quiet && (!over(v.address) || heldBy(v.address) != most_))
            return "a unit in use went from an address not holding the most over its share";
        if (v.quiet && !over(v.address) && there([this](const Unit& u) { return u.quiet && over(u.address); }))
            return "a quiet unit within a share went while a quiet unit over a share was there";
        if (onlyBesideOver(v)) return "an address's only unit went while another was over its share";
        const Kind kind = kindOf(v);
        for (const Unit& u : units_)
            if (kindOf(u) == kind && goesBefore(u, v)) return "a unit of the same class should have gone first";
        return "";
    }

    // What is wrong with a take by an asker at or over its share, which may
    // take only the units mayTake admits.
    std::string brokenAtOrOverShare(int victim, const std::function<bool(const Unit&)>& mayTake) const
    {
        const bool anyMayGo = std::ranges::any_of(units_, mayTake);
        if (victim < 0) return anyMayGo ? "refused while a unit it may take was there" : "";
        const Unit& v = unit(victim);
        if (!mayTake(v)) return "an asker at or over its share took a unit it may not take";
        for (const Unit& u : units_)
            if (mayTake(u) && u.silentNs > v.silentNs) return "an asker at or over its share passed over one silent longer";
        return "";
    }

    // Both checks, by where the asker stands; the class of the victim.
    std::pair<std::string, VictimClass> check(int victim, const std::function<bool(const Unit&)>& mayTakeAtOrOver) const
    {
        if (askerUnder()) return {brokenUnderShare(victim), classOf(victim, victim < 0 ? Kind::None : kindOf(unit(victim)))};
        return {brokenAtOrOverShare(victim, mayTakeAtOrOver), classOf(victim, Kind::AtOrOverShare)};
    }

private:
    const Unit& unit(int i) const { return units_[static_cast<std::size_t>(i)]; }

    // Whether u is its address's only unit while another address is over
    // its share (a computer's only tab, kept from others then).
    bool onlyBesideOver(const Unit& u) const { return heldBy(u.address) == 1 && anyOver(); }

    // Whether u ranks before v within one class: never named first, then
    // silent longer, then of an address further over its share.
    bool goesBefore(const Unit& u, const Unit& v) const
    {
        if (u.neverNamed != v.neverNamed) return u.neverNamed;
        if (u.silentNs != v.silentNs) return u.silentNs > v.silentNs;
        return heldBy(u.address) > heldBy(v.address);
    }

    std::vector<Unit> units_;
    uint32_t asker_;
    std::map<uint32_t, int64_t> held_;
    int64_t share_ = 1;
    int64_t most_ = 0;
};

} // namespace give_way_check
