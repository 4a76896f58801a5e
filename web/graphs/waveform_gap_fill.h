#pragma once

#include "web/graphs/column_pair_splatter.h"

#include <bit>
#include <cstdint>

// The gap between two successive waveform points is filled with count
// sub-points, each one (dx, dy) on from the last in single precision. With
// more samples than columns dy is exactly 1 or -1, and then the sub-points
// are known without stepping: each row step is exact (downward to row 0,
// upward while y keeps its binade), so y keeps its vertical eighth, and while
// x keeps its binade each x step adds the same whole number of units of its
// last place, so the eighth columns of the sub-points follow from integer
// arithmetic. Such a gap is drawn as one run of rows per eighth column; the
// step where y leaves its binade, and every gap of another kind, is stepped
// in floats. Either way the pixels are those of stepping every sub-point.

// Four samples side by side.
using FloatLanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

// For four x and steps dx: each step as the whole number of units of x's last
// place that an addition adds, rounded to nearest as the addition rounds it,
// and whether that holds (all bits set): x between 2^-11 and 2^20, where the
// eighths of x are a right shift of its significand (below, x only starts a
// picture), and no tie, which would round by the parity of x.
struct XStepUnits {
    IntLanes units;
    IntLanes usable;
};

inline XStepUnits xStepUnits(FloatLanes x, FloatLanes dx)
{
    const IntLanes field = reinterpret_cast<IntLanes>(x) >> 23;
    const IntLanes inRange = (x > 0.0f) & (field >= 116) & (field <= 147);
    // 2^(150 - field): an exact scaling by a power of two.
    const IntLanes scaled = 277 - (inRange ? field : IntLanes{} + 147);
    const FloatLanes u = dx * reinterpret_cast<FloatLanes>(scaled << 23);
    const IntLanes fits = (u >= 0.0f) & (u < 8388608.0f);
    const FloatLanes bounded = fits ? u : FloatLanes{};
    const IntLanes whole = __builtin_convertvector(bounded, IntLanes);
    const FloatLanes fraction = bounded - __builtin_convertvector(whole, FloatLanes);
    // A true comparison is -1.
    return {whole - (fraction > 0.5f), inRange & fits & (fraction != 0.5f)};
}

// x as its significand a, x = a * 2^(field - 150) with a in [2^23, 2^24), and
// its step in units of its last place.
struct XSteps {
    XSteps(float x, int32_t stepUnits, bool stepUsable)
        : field(static_cast<int>(std::bit_cast<uint32_t>(x) >> 23)),
          a((std::bit_cast<uint32_t>(x) & 0x7FFFFFu) | 0x800000u), units(stepUnits), usable(stepUsable)
    {
    }
    XSteps(float x, float dx) : XSteps(x, xStepUnits(FloatLanes{x, x, x, x}, FloatLanes{dx, dx, dx, dx})) {}

    // Whether steps 1 to count all stay in x's binade, where each is exact.
    bool holds(int32_t count) const { return usable && a + count * units < kBinadeEnd; }
    // The eighth column, floor(8 x), of step t: the significand shifted right by 147 - field.
    int shift() const { return 147 - field; }
    int64_t eighthOf(int64_t t) const { return (a + t * units) >> shift(); }
    float x(int64_t t) const
    {
        return std::bit_cast<float>(static_cast<uint32_t>(field) << 23 |
                                    (static_cast<uint32_t>(a + t * units) & 0x7FFFFFu));
    }

    static constexpr int64_t kBinadeEnd = int64_t{1} << 24;
    int field;
    int64_t a;
    int64_t units;
    bool usable;

private:
    XSteps(float x, const XStepUnits& lanes) : XSteps(x, lanes.units[0], lanes.usable[0] != 0) {}
};

// How many one-row steps from y (at or above 0) are exact: down to row 0, up
// to the end of y's binade, or any number up from a whole row.
inline int32_t exactRowSteps(float y, bool up)
{
    const auto row = static_cast<int32_t>(y);
    if (!up) return row;
    if (y == static_cast<float>(row)) return ColumnPairSplatter::kMaxRow;
    const float end = std::bit_cast<float>((std::bit_cast<uint32_t>(y) & 0x7F800000u) + 0x00800000u);
    // end - y is exact and not whole, so its truncation counts the steps that stay below end.
    return static_cast<int32_t>(end - y);
}

// The rows of a gap's sub-points: sub-point t lies t rows above or below row, at vertical eighth j.
struct GapRows {
    GapRows(float y, bool upward) : row(static_cast<int32_t>(y)), up(upward)
    {
        j = static_cast<int>((y - static_cast<float>(row)) * 8.0f) & 7;
    }

    // Sub-points first to last, all in one eighth column.
    void draw(ColumnPairSplatter& pen, int64_t eighth, int32_t first, int32_t last) const
    {
        pen.splatColumnRows(static_cast<int32_t>(eighth >> 3), static_cast<int>(eighth & 7), j,
                            up ? row + first : row - last, up ? row + last : row - first);
    }

    int32_t row;
    int j = 0;
    bool up;
};

// Sub-points done + 1 to done + count of a gap whose rows are exact, one run
// per eighth column of x.
inline void drawEighthRuns(ColumnPairSplatter& pen, const XSteps& steps, const GapRows& rows, int32_t done,
                           int32_t count)
{
    const int64_t lastEighth = steps.eighthOf(done + count);
    for (int64_t t = done + 1;;) {
        const int64_t eighth = steps.eighthOf(t);
        int64_t last = done + count;
        if (eighth != lastEighth) {
            // The eighth ends below the last sub-point's x, itself below 2^24.
            const auto boundary = static_cast<uint32_t>((eighth + 1) << steps.shift());
            last = (boundary - 1 - static_cast<uint32_t>(steps.a)) / static_cast<uint32_t>(steps.units);
        }
        rows.draw(pen, eighth, static_cast<int32_t>(t - done), static_cast<int32_t>(last - done));
        if (eighth == lastEighth) return;
        t = last + 1;
    }
}

// The usual gap of a picture with more samples than columns, inline for the
// drawing loop: rows one apart, exact throughout or up across the end of y's
// binade once, and x within its binade; steps gives the gap's first x and x step. Draws it and returns true, or draws
// nothing and returns false for any other gap.
inline bool fillNarrowGap(ColumnPairSplatter& pen, const XSteps& steps, float py, bool up, int32_t count)
{
    if (!(py >= 0.0f && py < static_cast<float>(ColumnPairSplatter::kMaxRow - count)) || !steps.holds(count))
        return false;
    const int32_t exact = exactRowSteps(py, up);
    if (exact >= count) {
        drawEighthRuns(pen, steps, GapRows(py, up), 0, count);
        return true;
    }
    // Upward, the step after the exact ones rounds into the next binade, with
    // a new vertical eighth, and the steps after it are exact again.
    const float crossed = (py + static_cast<float>(exact)) + 1.0f;
    if (!up || exactRowSteps(crossed, true) < count - exact - 1) return false;
    if (exact > 0) drawEighthRuns(pen, steps, GapRows(py, true), 0, exact);
    pen.splatPoint(steps.x(exact + 1), crossed);
    if (exact + 1 < count) drawEighthRuns(pen, steps, GapRows(crossed, true), exact + 1, count - exact - 1);
    return true;
}

// Any gap; the usual ones go quicker through fillNarrowGap.
void fillWaveformGap(ColumnPairSplatter& pen, float px, float py, float dx, float dy, int32_t count);
