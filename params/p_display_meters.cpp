/*
 * Passes meter levels from the code that produces them to readers, one set per client slot, and
 * keeps the hold counters of two-bar meters. Levels are stored value by value without a lock, so a
 * reader may get a mix of two updates. The setters store first and mark the parameter changed
 * afterwards.
 */
#include "params/p_display_meters.h"

namespace {

// A hold counter falls by the float just below 1.0 per colour read.
constexpr float kHoldStep = 0.99999988f;

bool validSlot(int slot) { return slot >= 0 && slot < kClientSlots; }

} // namespace

void MeterSlots::store(int slot, const MeterLevels& levels)
{
    if (!validSlot(slot)) return;
    auto& v = values_[static_cast<std::size_t>(slot)];
    // The position in the array is the only link to a field: load rebuilds MeterLevels in this
    // same order, so both must change together.
    v[0].store(levels.main);
    v[1].store(levels.extra);
    v[2].store(levels.overlay);
    v[3].store(levels.gate);
    v[4].store(levels.median);
}

MeterLevels MeterSlots::load(int slot) const
{
    // A slot out of range reads as -1 in all fields, which means no value.
    if (!validSlot(slot)) return {};
    const auto& v = values_[static_cast<std::size_t>(slot)];
    return {v[0].load(), v[1].load(), v[2].load(), v[3].load(), v[4].load()};
}

PDisplayOne::PDisplayOne(const ParamContext& context, int32_t id, float range, int32_t colour,
                         const ParamNames& names)
    : Param(context, id, ParamTypeCode::DisplayOne, names), range_(range), colour_(colour)
{
    setStored(false);
}

void PDisplayOne::setLevels(int slot, const MeterLevels& levels)
{
    slots_.store(slot, levels);
    markChanged();
}

MeterLevels PDisplayOne::levels(int slot) const { return slots_.load(slot); }

PDisplayTwo::PDisplayTwo(const ParamContext& context, int32_t id, float range, float logFactor,
                         const MeterColours& colours, const ParamNames& names)
    : Param(context, id, ParamTypeCode::DisplayTwo, names), range_(range), logFactor_(logFactor), colours_(colours)
{
    setStored(false);
}

void PDisplayTwo::setLevels(int slot, const MeterLevels& bar0, const MeterLevels& bar1)
{
    bars_[0].store(slot, bar0);
    bars_[1].store(slot, bar1);
    markChanged();
}

// Any bar number but 0 means the second bar, which keeps the index inside the array.
MeterLevels PDisplayTwo::levels(int slot, int bar) const { return bars_[bar == 0 ? 0 : 1].load(slot); }

void PDisplayTwo::hold(int bar, float reads) { holdCounter_[bar == 0 ? 0 : 1].store(reads); }

// The counter belongs to the bar, not to a client slot, so reads for different clients all lower
// it. After hold(bar, 2) the reads return 2, then just over 1, then about 0.0000002, then a
// negative number.
float PDisplayTwo::takeHoldStep(int bar)
{
    auto& counter = holdCounter_[bar == 0 ? 0 : 1];
    const float noted = counter.load();
    counter.store(noted - kHoldStep);
    return noted;
}

PDisplayDbs::PDisplayDbs(const ParamContext& context, int32_t id, float range, float top, const ParamNames& names)
    : Param(context, id, ParamTypeCode::DisplayDbs, names), range_(range), top_(top)
{
    setStored(false);
}
