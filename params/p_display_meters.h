#pragma once

#include "params/param.h"

#include <array>
#include <atomic>
#include <cstdint>

// The five values of a meter bar, linear: 1.0 the top of the meter, a
// negative value no value.
struct MeterLevels {
    float main = -1.0f;
    float extra = -1.0f;
    float overlay = -1.0f;
    float gate = -1.0f;
    float median = -1.0f;
};

// What a producer keeps per client slot and a reader takes as one copy;
// each value is one aligned float, so a reader sees an old or a new value.
class MeterSlots {
public:
    void store(int slot, const MeterLevels& levels);
    MeterLevels load(int slot) const;

private:
    std::array<std::array<std::atomic<float>, 5>, kClientSlots> values_{};
};

// A one-bar level meter (widget DISPLAYONE). range: the span of its
// decibel scale in dB, 0 for a linear meter; a positive range aligns the
// bar to the right. colour: its colour code, -1 to derive it from the level.
class PDisplayOne : public Param {
public:
    PDisplayOne(const ParamContext& context, int32_t id, float range, int32_t colour, const ParamNames& names);

    // Stores the client slot's levels (a slot outside 0..30 is ignored) and marks the meter changed.
    void setLevels(int slot, const MeterLevels& levels);
    MeterLevels levels(int slot) const;

    float range() const { return range_; }
    int32_t colour() const { return colour_; }

private:
    float range_;
    int32_t colour_;
    MeterSlots slots_;
};

// How a two-bar meter is coloured: a base colour, a fixed one that takes
// its place when set, and a hold colour shown while a bar's hold counter runs.
struct MeterColours {
    int32_t base = 0;
    int32_t hold = 16;
    bool fixedSet = false;
    int32_t fixed = 0;
};

// A two-bar level meter for a stereo pair (widget DISPLAYTWO). A nonzero
// range converts its values to a decibel scale with logFactor k (1 / (R ln 10)
// matches a one-bar meter of R dB).
class PDisplayTwo : public Param {
public:
    PDisplayTwo(const ParamContext& context, int32_t id, float range, float logFactor, const MeterColours& colours,
                const ParamNames& names);

    void setLevels(int slot, const MeterLevels& bar0, const MeterLevels& bar1);
    MeterLevels levels(int slot, int bar) const;
    // Starts a bar's hold counter: the hold colour shows for that many colour reads.
    void hold(int bar, float reads);
    // The bar's hold counter before this read, which lowers it by one read.
    float takeHoldStep(int bar);
    void setSecondOverlayLinear(bool v) { secondOverlayLinear_.store(v); }

    float range() const { return range_; }
    float logFactor() const { return logFactor_; }
    const MeterColours& colours() const { return colours_; }
    bool secondOverlayLinear() const { return secondOverlayLinear_.load(); }

private:
    float range_;
    float logFactor_;
    MeterColours colours_;
    std::array<MeterSlots, 2> bars_;
    std::array<std::atomic<float>, 2> holdCounter_{};
    std::atomic<bool> secondOverlayLinear_{false};
};

// The decibel scale beside a meter (widget DISPLAYDBS): the span of the
// scale and the level at its top, both in dB.
class PDisplayDbs : public Param {
public:
    PDisplayDbs(const ParamContext& context, int32_t id, float range, float top, const ParamNames& names);

    float range() const { return range_; }
    float top() const { return top_; }

private:
    float range_;
    float top_;
};
