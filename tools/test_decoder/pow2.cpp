/*
 * Splits x into a power of two and a fraction, then interpolates the fraction between neighbouring
 * table entries. The tables are built on first use, the float one from the finished doubles. Both
 * overloads need an x whose integer part fits an int.
 */
#include "tools/test_decoder/pow2.h"

#include <array>
#include <cmath>

namespace test_decoder {

namespace {

// Index 65 is needed: for a tiny negative x, f + 1 can round to exactly 1, so j is 64 and table[j
// + 1] reads entry 65.
constexpr int kTableSize = 66;

const std::array<double, kTableSize>& doubleTable()
{
    static const std::array<double, kTableSize> table = [] {
        std::array<double, kTableSize> t{};
        for (int i = 0; i < kTableSize; ++i) t[i] = static_cast<double>(std::exp2(static_cast<long double>(i) / 64.0L));
        return t;
    }();
    return table;
}

const std::array<float, kTableSize>& floatTable()
{
    static const std::array<float, kTableSize> table = [] {
        std::array<float, kTableSize> t{};
        for (int i = 0; i < kTableSize; ++i) t[i] = static_cast<float>(doubleTable()[i]);
        return t;
    }();
    return table;
}

// base = 2^i and the fraction f in [0, 1] of x = log2(base) + f; i is x truncated.
template <typename T>
void split(T x, T& base, T& f)
{
    const int i = static_cast<int>(x);
    if (i > 0) {
        base = std::ldexp(T(1), i);
        f = x - static_cast<T>(i);
    } else if (i == 0) {
        base = T(1);
        f = x;
    } else {
        base = T(1) / std::ldexp(T(1), -i);
        f = x - static_cast<T>(i);
    }
    // Truncation goes towards zero, so a negative x leaves f negative: -1.25 gives base 0.5 and f
    // -0.25, which become 0.25 and 0.75.
    if (f < T(0)) {
        base = base * T(0.5);
        f = f + T(1);
    }
}

} // namespace

double exp2TableDouble(int i) { return doubleTable()[i]; }
float exp2TableFloat(int i) { return floatTable()[i]; }

double pow2(double x)
{
    double base = 0;
    double f = 0;
    split(x, base, f);
    const int j = static_cast<int>(f * 64.0);
    // The weight passes through float, although the interpolation runs in double; dropping the
    // cast changes result bits.
    const double t = static_cast<double>(static_cast<float>(f * 64.0 - j));
    const auto& table = doubleTable();
    return base * ((1.0 - t) * table[j] + t * table[j + 1]);
}

float pow2(float x)
{
    float base = 0;
    float f = 0;
    split(x, base, f);
    const int j = static_cast<int>(f * 64.0f);
    const float t = f * 64.0f - static_cast<float>(j);
    const auto& table = floatTable();
    // The lower product is formed in double, the upper in float, and their sum is rounded to float
    // before scaling.
    const double lower = (1.0 - static_cast<double>(t)) * static_cast<double>(table[j]);
    const float upper = t * table[j + 1];
    return base * static_cast<float>(lower + static_cast<double>(upper));
}

} // namespace test_decoder
