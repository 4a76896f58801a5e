#include "web/graphs/waveform_gap_fill.h"

#include <algorithm>
#include <bit>

namespace {

// Significands of single-precision floats lie in [2^23, 2^24).
constexpr int64_t kBinadeEnd = int64_t{1} << 24;
// A float is its significand times 2^(exponent field - 150).
constexpr int kExponentBias = 150;
// The horizontal eighth of a point is its x times 8, truncated.
constexpr int kEighthBias = kExponentBias - 3;

struct Decoded {
    int exponent;
    int64_t significand;
};

Decoded fieldsOf(float v)
{
    const auto bits = std::bit_cast<uint32_t>(v);
    return {static_cast<int>((bits >> 23) & 0xFFu), static_cast<int64_t>((bits & 0x7FFFFFu) | 0x800000u)};
}

// A positive normal float as significand and exponent field; false for zero,
// subnormals and values too small for their eighths to be a shift of the significand.
bool decode(float v, Decoded& out)
{
    out = fieldsOf(v);
    return v > 0.0f && out.exponent > 0 && out.exponent <= kEighthBias && kEighthBias - out.exponent < 48;
}

// How many units of the last place of x (of the given exponent field) one
// addition of dx adds, rounded to nearest; false when the addition is a tie
// (its rounding then depends on x itself) or dx is not a usable step.
bool stepInUnits(float dx, int exponent, int64_t& units)
{
    units = 0;
    if (dx == 0.0f) return true;
    const Decoded d = fieldsOf(dx);
    if (!(dx > 0.0f) || d.exponent == 0) return false;
    const int shift = exponent - d.exponent;
    if (shift <= 0) {
        units = d.significand << std::min(-shift, 30);
        return -shift <= 30;
    }
    if (shift > 25) return true;
    const int64_t half = int64_t{1} << (shift - 1);
    const int64_t rest = d.significand & ((half << 1) - 1);
    units = (d.significand >> shift) + (rest > half ? 1 : 0);
    return rest != half;
}

// How many more steps of one row up keep y in its binade, where every step is
// exact; unlimited for whole rows, none below 1 where the binades are finer than a row.
int64_t exactStepsUp(float y)
{
    if (y == static_cast<float>(static_cast<int32_t>(y))) return kBinadeEnd;
    const Decoded d = fieldsOf(y);
    if (d.exponent < 127) return 0;
    return (kBinadeEnd - 1 - d.significand) >> (kExponentBias - d.exponent);
}

// The sub-points of one gap in the closed form of their coordinates: x is its
// significand plus the step's units for each sub-point (exact while x keeps its
// binade and the step is no tie), y moves a whole row per sub-point (exact down
// to row 0, and up while y keeps its binade). The run of sub-points that share
// an eighth column is one column splat; where y's rounding changes, one
// sub-point is stepped in floats.
class GapWalk {
public:
    GapWalk(ColumnPairSplatter& raster, float px, float py, float dx, float dy)
        : raster_(raster), py_(py), dx_(dx), up_(dy > 0.0f)
    {
        Decoded x{};
        exact_ = (dy == 1.0f || dy == -1.0f) && py >= 0.0f && py < 16777216.0f && decode(px, x) &&
                 stepInUnits(dx, x.exponent, units_);
        exponent_ = x.exponent;
        significand_ = x.significand;
        eighthShift_ = kEighthBias - x.exponent;
        settleRow();
    }

    // Draws up to count sub-points; returns how many, 0 when the rest must be stepped in floats.
    int32_t take(int32_t count)
    {
        if (!exact_) return 0;
        const int64_t next = significand_ + units_;
        if (next >= kBinadeEnd) return 0;
        const int64_t eighthEnd = std::min(kBinadeEnd, ((next >> eighthShift_) + 1) << eighthShift_);
        const int64_t room = eighthEnd - 1 - significand_;
        int64_t n = std::min<int64_t>(count, rowsLeft_);
        if (units_ != 0 && n * units_ > room) n = room / units_;
        if (n == 0) return stepOne();
        const auto steps = static_cast<int32_t>(n);
        const int i = static_cast<int>(next >> eighthShift_) & 7;
        const auto column = static_cast<int32_t>(next >> (eighthShift_ + 3));
        if (up_)
            raster_.splatColumnRows(column, i, j_, row_ + 1, row_ + steps);
        else
            raster_.splatColumnRows(column, i, j_, row_ - steps, row_ - 1);
        significand_ += n * units_;
        row_ += up_ ? steps : -steps;
        rowsLeft_ -= n;
        py_ += up_ ? static_cast<float>(steps) : -static_cast<float>(steps);
        return steps;
    }

    float x() const
    {
        return std::bit_cast<float>(static_cast<uint32_t>(exponent_) << 23 |
                                    static_cast<uint32_t>(significand_ & 0x7FFFFF));
    }
    float y() const { return py_; }

private:
    // One sub-point in floats, where y leaves its binade (or reaches row 0).
    int32_t stepOne()
    {
        const float px = x() + dx_;
        py_ += up_ ? 1.0f : -1.0f;
        raster_.splatPoint(px, py_);
        significand_ += units_;
        settleRow();
        return 1;
    }

    void settleRow()
    {
        row_ = static_cast<int32_t>(py_);
        j_ = static_cast<int>((py_ - static_cast<float>(row_)) * 8.0f) & 7;
        rowsLeft_ = up_ ? exactStepsUp(py_) : std::max(row_, 0);
    }

    ColumnPairSplatter& raster_;
    float py_;
    float dx_;
    bool up_;
    bool exact_ = false;
    int exponent_ = 0;
    int64_t significand_ = 0;
    int64_t units_ = 0;
    int eighthShift_ = 0;
    int32_t row_ = 0;
    int j_ = 0;
    int64_t rowsLeft_ = 0;
};

} // namespace

void fillWaveformGap(ColumnPairSplatter& raster, float px, float py, float dx, float dy, int32_t count)
{
    GapWalk walk(raster, px, py, dx, dy);
    int32_t done = 0;
    while (done < count) {
        const int32_t taken = walk.take(count - done);
        if (taken == 0) break;
        done += taken;
    }
    if (done > 0) {
        px = walk.x();
        py = walk.y();
    }
    for (; done < count; ++done) {
        px += dx;
        py += dy;
        raster.splatPoint(px, py);
    }
}
