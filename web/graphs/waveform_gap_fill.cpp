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

// Sub-points that stay in the eighth-column of px and in the exact range of
// py's steps of one row; splats them as one column run and moves px and py
// to the last of them. Returns how many were taken (0: none is known exactly).
int32_t takeExactRun(ColumnPairSplatter& raster, float& px, float& py, float dx, float dy, int32_t count)
{
    Decoded x{};
    int64_t units = 0;
    if (!(dy == 1.0f || dy == -1.0f) || !(py >= 0.0f && py < 16777216.0f) || !decode(px, x) ||
        !stepInUnits(dx, x.exponent, units))
        return 0;
    // Each addition of dx is exact to the unit while x keeps its binade, and
    // the eighth changes only when the significand reaches the next multiple
    // of the eighth's size: the run holds the sub-points in the eighth of the first.
    const int eighthShift = kEighthBias - x.exponent;
    const int64_t firstX = x.significand + units;
    const int64_t nextEighth = ((firstX >> eighthShift) + 1) << eighthShift;
    const int64_t limitX = std::min(kBinadeEnd, nextEighth) - 1 - x.significand;
    int64_t n = count;
    // Most runs end with the gap, not at an eighth: that is a product, and
    // only a run that ends at an eighth pays for a division.
    if (units > limitX)
        n = 0;
    else if (units != 0 && n * units > limitX)
        n = limitX / units;
    // Stepping a row down is always exact while py stays non-negative; stepping
    // up is exact for whole rows and otherwise while py keeps its binade.
    const auto row = static_cast<int32_t>(py);
    if (dy < 0.0f) {
        n = std::min<int64_t>(n, row);
    } else if (py != static_cast<float>(row)) {
        Decoded y{};
        if (!decode(py, y) || y.exponent < 127) return 0;
        n = std::min(n, (kBinadeEnd - 1 - y.significand) >> (kExponentBias - y.exponent));
    }
    if (n <= 0) return 0;
    const int i = static_cast<int>(firstX >> eighthShift) & 7;
    const int j = static_cast<int>((py - static_cast<float>(row)) * 8.0f) & 7;
    const auto column = static_cast<int32_t>(firstX >> (eighthShift + 3));
    const auto steps = static_cast<int32_t>(n);
    if (dy > 0.0f)
        raster.splatColumnRows(column, i, j, row + 1, row + steps);
    else
        raster.splatColumnRows(column, i, j, row - steps, row - 1);
    px = std::bit_cast<float>(static_cast<uint32_t>(x.exponent) << 23 |
                              static_cast<uint32_t>((x.significand + n * units) & 0x7FFFFF));
    py += dy * static_cast<float>(steps);
    return steps;
}

} // namespace

void fillWaveformGap(ColumnPairSplatter& raster, float px, float py, float dx, float dy, int32_t count)
{
    while (count > 0) {
        int32_t taken = takeExactRun(raster, px, py, dx, dy, count);
        if (taken == 0) {
            px += dx;
            py += dy;
            raster.splatPoint(px, py);
            taken = 1;
        }
        count -= taken;
    }
}
