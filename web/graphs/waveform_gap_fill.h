#pragma once

#include "web/graphs/column_pair_splatter.h"

#include <algorithm>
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
// Everything is inline, so that the drawing loop keeps its pen in registers.
class UnitRowGap {
public:
    UnitRowGap(float px, float py, float dx, float dy) : py_(py), up_(dy > 0.0f)
    {
        // x is a * 2^(field - 150) with a in [2^23, 2^24).
        const auto bits = std::bit_cast<uint32_t>(px);
        field_ = static_cast<int>(bits >> 23);
        a_ = (bits & 0x7FFFFFu) | 0x800000u;
        // Below 2^-11 the eighths of x would take more than a shift (such an x only
        // starts a picture); above 2^20 they would be a shift to the left.
        usable_ = (dy == 1.0f || dy == -1.0f) && py >= 0.0f && px > 0.0f && field_ >= 116 && field_ <= 147 && unitsOf(dx);
    }

    // Draws sub-points 1 to count, as far as they are of this kind; returns how many.
    int32_t draw(ColumnPairSplatter& pen, int32_t count)
    {
        if (!usable_ || a_ + count * units_ >= kBinadeEnd ||
            !(py_ < static_cast<float>(ColumnPairSplatter::kMaxRow - count)))
            return 0;
        int32_t done = 0;
        while (done < count) {
            const int32_t exact = std::min(count - done, exactSteps());
            if (exact > 0) {
                drawRows(pen, done, exact);
                py_ += static_cast<float>(up_ ? exact : -exact);
                done += exact;
            } else if (up_) {
                // y leaves its binade: this step rounds, and y has a new eighth.
                ++done;
                py_ += 1.0f;
                pen.splatPoint(x(done), py_);
            } else {
                break;
            }
        }
        return done;
    }

    // The coordinates of sub-point k, after draw has drawn it.
    float x(int32_t k) const { return std::bit_cast<float>(static_cast<uint32_t>(field_) << 23 | lastPlaces(k)); }
    float y() const { return py_; }

private:
    static constexpr int64_t kBinadeEnd = int64_t{1} << 24;

    // dx in units of x's last place (an exact power-of-two scaling), rounded
    // to nearest as each addition rounds it; false for a tie, which rounds by
    // the parity of x, and for a step too large for the binade.
    bool unitsOf(float dx)
    {
        const float u = dx * std::bit_cast<float>(static_cast<uint32_t>(277 - field_) << 23);
        if (!(u >= 0.0f && u < 8388608.0f)) return false;
        const auto whole = static_cast<int64_t>(u);
        const float fraction = u - static_cast<float>(whole);
        units_ = whole + (fraction > 0.5f ? 1 : 0);
        return fraction != 0.5f;
    }

    uint32_t lastPlaces(int64_t k) const { return static_cast<uint32_t>(a_ + k * units_) & 0x7FFFFFu; }

    // How many steps from y are exact: down to row 0, up to the end of y's binade, or all from a whole row.
    int32_t exactSteps() const
    {
        const auto row = static_cast<int32_t>(py_);
        if (!up_) return row;
        if (py_ == static_cast<float>(row)) return ColumnPairSplatter::kMaxRow;
        const float end = std::bit_cast<float>((std::bit_cast<uint32_t>(py_) & 0x7F800000u) + 0x00800000u);
        // end - y is exact and not whole, so its truncation counts the steps that stay below end.
        return static_cast<int32_t>(end - py_);
    }

    // Sub-points done + 1 to done + count, one row apart from y on: one run per eighth column of x.
    void drawRows(ColumnPairSplatter& pen, int32_t done, int32_t count) const
    {
        const auto row = static_cast<int32_t>(py_);
        const int j = static_cast<int>((py_ - static_cast<float>(row)) * 8.0f) & 7;
        // The eighth column of x, floor(8 x), is its significand shifted right by 147 - field.
        const int shift = 147 - field_;
        const int64_t lastEighth = (a_ + (done + count) * units_) >> shift;
        for (int64_t k = done + 1;;) {
            const int64_t eighth = (a_ + k * units_) >> shift;
            int64_t last = done + count;
            if (eighth != lastEighth) {
                // The eighth ends below the last sub-point's x, itself below 2^24.
                const auto boundary = static_cast<uint32_t>((eighth + 1) << shift);
                last = (boundary - 1 - static_cast<uint32_t>(a_)) / static_cast<uint32_t>(units_);
            }
            const auto first = static_cast<int32_t>(k - done);
            const auto end = static_cast<int32_t>(last - done);
            pen.splatColumnRows(static_cast<int32_t>(eighth >> 3), static_cast<int>(eighth & 7), j,
                                up_ ? row + first : row - end, up_ ? row + end : row - first);
            if (eighth == lastEighth) return;
            k = last + 1;
        }
    }

    float py_;
    bool up_;
    bool usable_ = false;
    int field_ = 0;
    int64_t a_ = 0;
    int64_t units_ = 0;
};

inline void fillWaveformGap(ColumnPairSplatter& pen, float px, float py, float dx, float dy, int32_t count)
{
    UnitRowGap gap(px, py, dx, dy);
    int32_t done = gap.draw(pen, count);
    if (done > 0) {
        px = gap.x(done);
        py = gap.y();
    }
    for (; done < count; ++done) {
        px += dx;
        py += dy;
        pen.splatPoint(px, py);
    }
}
