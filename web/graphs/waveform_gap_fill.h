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

// x as its significand a, x = a * 2^(field - 150) with a in [2^23, 2^24), and
// the step dx as the whole number of units of x's last place that each
// addition adds, rounded to nearest as the addition rounds it.
struct XSteps {
    XSteps(float x, float dx)
    {
        const auto bits = std::bit_cast<uint32_t>(x);
        field = static_cast<int>(bits >> 23);
        a = (bits & 0x7FFFFFu) | 0x800000u;
        // Below 2^-11 the eighths of x would take more than a shift (such an x
        // only starts a picture); above 2^20 they would be a shift to the left.
        if (!(x > 0.0f) || field < 116 || field > 147) return;
        // An exact scaling by a power of two.
        const float u = dx * std::bit_cast<float>(static_cast<uint32_t>(277 - field) << 23);
        if (!(u >= 0.0f && u < 8388608.0f)) return;
        const auto whole = static_cast<int64_t>(u);
        const float fraction = u - static_cast<float>(whole);
        units = whole + (fraction > 0.5f ? 1 : 0);
        // A tie rounds by the parity of x; such a step is left to the floats.
        usable = fraction != 0.5f;
    }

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
    int field = 0;
    int64_t a = 0;
    int64_t units = 0;
    bool usable = false;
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
// binade once, and x within its binade. Draws it and returns true, or draws
// nothing and returns false for any other gap.
inline bool fillNarrowGap(ColumnPairSplatter& pen, float px, float py, float dx, bool up, int32_t count)
{
    if (!(py >= 0.0f && py < static_cast<float>(ColumnPairSplatter::kMaxRow - count))) return false;
    const XSteps steps(px, dx);
    if (!steps.holds(count)) return false;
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
