/*
 * Derives quantiser modes and step scales from a bit rate, then steers the scales by the size of
 * each sent block. A set-up call must come first, since it stores the rates and step floors that
 * updateRate reads. updateRate carries the difference between allowance and used bits in bitBudget
 * and turns the surplus per sample into a factor. In single precision the nominal scale stays the
 * lower bound; in double precision the step floor is.
 */
#include "codec/encoder/rate_control.h"

#include "codec/tables/quantizer_mode_selection.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kExp2Steps = 64;

// Holds 2^(i/64) for i = 0 to 65. Interpolation reads entry j + 1, and a tiny negative x can round
// its fraction up to exactly 1, so that j = 64 reads entry 65.
std::array<double, kExp2Steps + 2> buildExp2Table()
{
    std::array<double, kExp2Steps + 2> table{};
    for (int i = 0; i < kExp2Steps + 2; ++i) table[i] = std::exp2(static_cast<double>(i) / kExp2Steps);
    return table;
}

const std::array<double, kExp2Steps + 2>& exp2Table()
{
    static const auto table = buildExp2Table();
    return table;
}

const std::array<float, kExp2Steps + 2>& exp2TableFloat()
{
    static const auto table = [] {
        std::array<float, kExp2Steps + 2> rounded{};
        for (int i = 0; i < kExp2Steps + 2; ++i) rounded[i] = static_cast<float>(exp2Table()[i]);
        return rounded;
    }();
    return table;
}

// Splits x into a power of two and a fraction in [0, 1).
template <typename T>
void splitExponent(T x, T& base, T& fraction)
{
    // The cast truncates toward zero, so a negative x leaves a negative fraction that is moved up
    // by one: -1.25 gives 2^-1 and -0.25, then 2^-2 and 0.75.
    const int i = static_cast<int>(x);
    base = i >= 0 ? std::ldexp(T(1), i) : T(1) / std::ldexp(T(1), -i);
    fraction = x - static_cast<T>(i);
    if (fraction < 0) {
        base = base * T(0.5);
        fraction = fraction + T(1);
    }
}

constexpr float kStepFloorUnit = 0x1p-15f;

} // namespace

template <>
double tablePow2<double>(double x)
{
    double base, f;
    splitExponent(x, base, f);
    const int j = static_cast<int>(f * 64.0);
    // The weight is rounded to single precision even here; dropping the cast would change the
    // results.
    const double t = static_cast<float>(f * 64.0 - j);
    return base * ((1.0 - t) * exp2Table()[j] + t * exp2Table()[j + 1]);
}

// (1 - t) T[j] in double, t T[j+1] in single, summed in double, rounded to
// single and scaled by the power of two in single precision.
template <>
float tablePow2<float>(float x)
{
    float base, f;
    splitExponent(x, base, f);
    const int j = static_cast<int>(f * 64.0f);
    const float t = f * 64.0f - static_cast<float>(j);
    const double low = (1.0 - static_cast<double>(t)) * static_cast<double>(exp2TableFloat()[j]);
    const float high = t * exp2TableFloat()[j + 1];
    return static_cast<float>(low + static_cast<double>(high)) * base;
}

namespace {

// Below 320 kbit/s (Plus only) the nominal scale follows a fitted cubic, with
// the variable rate's extra allowance on top.
float lowRateFactor(uint32_t rate, bool variableRate)
{
    // The cube fits 32 bits because the caller passes only rates below 320; it would wrap from
    // 1626 on.
    const uint32_t r2 = rate * rate;
    const uint32_t r3 = r2 * rate;
    const float cubicTerm = -3.25849e-06f * static_cast<float>(r3);
    const float linearTerm = 0.8728359937667847f * static_cast<float>(rate);
    const double square = 0.00291719 * static_cast<double>(r2);
    const double poly = ((static_cast<double>(cubicTerm) + square) - static_cast<double>(linearTerm)) + 90.35299682617188;
    const float cubic = static_cast<float>(1.0 + (poly - 1.016270637512207) / 100.0);
    if (!variableRate) return cubic;
    const float extra = (static_cast<float>(std::max<int32_t>(0, static_cast<int32_t>(rate) - 77)) * 0.065f) / 211.0f;
    return cubic + extra;
}

float rampTerm(uint32_t rate, int32_t from, float slope, float span)
{
    return std::max(0.0f, static_cast<float>(static_cast<int32_t>(rate) - from) * slope / span);
}

float nominalScale(uint32_t rate, bool variableRate)
{
    // e grows by 1 for every 76.8 kbit/s, which halves the scale; at 320 it is about 3.82 and the
    // scale about 0.28.
    const float e = (static_cast<float>(rate * 1000) / 38400.0f) * 0.5f - 0.35f;
    // Each ramp starts at its own rate and reaches its full slope at 800, where the sum is 1.75;
    // beyond that it keeps growing.
    const float ramp = ((1.0f + rampTerm(rate, 320, 0.2f, 480.0f)) + rampTerm(rate, 576, 0.25f, 224.0f)) +
                       rampTerm(rate, 688, 0.3f, 112.0f);
    float scale = (4.0f / tablePow2(e)) * ramp;
    if (rate < 320) scale = scale * lowRateFactor(rate, variableRate);
    return scale;
}

} // namespace

int32_t setBitrate(uint32_t bitRate, bool plusMode, bool variableRate, int32_t noiseLevel, uint32_t maxRate,
                   RateControl<float>& rate, QuantizerPair<float>& quantizers)
{
    rate.plusMode = plusMode;
    const uint32_t lowest = plusMode ? 160 : 320;
    uint32_t clamped = std::min<uint32_t>(bitRate, 1000);
    if (clamped <= lowest) clamped = lowest;
    uint32_t maximum = std::min<uint32_t>(maxRate, 1000);
    if (maximum <= lowest) maximum = lowest;
    rate.variableRate = variableRate;
    rate.noiseLevel = noiseLevel;
    rate.bitRate = clamped;
    rate.maxRate = maximum;

    const float scale = nominalScale(clamped, variableRate);
    const int mode = quantizerModeForBitRate(static_cast<int>(clamped));
    for (int c = 0; c < 2; ++c) {
        rate.channels[c].mode = mode;
        quantizers[c]->stepScale = scale;
        // A larger scale already reached by the feedback is kept, so a new set-up never lowers the
        // channel's scale; the quantiser itself takes the nominal one.
        rate.channels[c].stepScale = std::max(rate.channels[c].stepScale, scale);
        quantizers[c]->stepFloor = variableRate ? static_cast<float>(noiseLevel) * kStepFloorUnit : kStepFloorUnit;
    }
    return quantizers[0]->modes[rate.channels[0].mode].bitWidth;
}

int32_t setFixedBitrate(int32_t streamFormat, int32_t bitRate, RateControl<double>& rate,
                        QuantizerPair<double>& quantizers)
{
    rate.plusMode = false;
    rate.variableRate = false;
    rate.noiseLevel = 1;
    rate.maxRate = 320;
    rate.streamFormat = streamFormat;
    // Clamped while still signed, so a negative rate becomes 320 instead of wrapping to a huge
    // value.
    rate.bitRate = static_cast<uint32_t>(std::clamp(bitRate, 320, 576));
    const int mode = quantizerModeForBitRate(static_cast<int>(rate.bitRate));
    for (int c = 0; c < 2; ++c) {
        rate.channels[c].mode = mode;
        quantizers[c]->stepFloor = kStepFloorUnit;
    }
    return quantizers[0]->modes[mode].bitWidth;
}

namespace {

// The bits the block is taken to have used once the budget is applied.
int32_t targetBits(int32_t used, int32_t allowance, int32_t budget, bool splitBudget)
{
    // Savings lower the count by a quarter at most: 4000 used with a budget of 2000 gives 3000. A
    // negative budget raises it by the whole debt.
    if (!splitBudget) return std::max((3 * used) / 4, used - budget);
    int32_t rest = budget;
    int32_t spent = 0;
    // Debt is cut into slices of one allowance, weighted 1/32, 1/16 and so on up to 1/2, so deeper
    // debt counts more: allowance 3200 and budget -8000 give -100 - 200 - 200 = -500. A positive
    // budget goes whole into the first slice.
    for (int s = 1; s <= 5; ++s) {
        const int32_t slice = std::max(rest, -allowance);
        rest -= slice;
        spent += slice / (1 << (6 - s));
    }
    if (budget > 0) return used > allowance ? std::max(used - spent, allowance) : used;
    if (budget < 0) return used - spent;
    return used;
}

template <typename T>
T lowerScaleBound(const Quantizer<T, 1>& quantizer)
{
    if constexpr (sizeof(T) == sizeof(float))
        return quantizer.stepScale;
    else
        return quantizer.stepFloor;
}

} // namespace

template <typename T>
void updateRate(uint64_t durationMicros, int32_t bytes, uint32_t codedSamples, float energy, uint32_t energyCount,
                RateControl<T>& rate, QuantizerPair<T>& quantizers)
{
    const uint32_t r = rate.variableRate ? rate.maxRate : rate.bitRate;
    // Microseconds times kbit/s over 1000 gives bits: 10000 at 320 allow 3200.
    const int32_t allowance = static_cast<int32_t>(static_cast<uint32_t>(durationMicros * r / 1000));
    const int32_t used = 8 * bytes;
    // Credit is capped at 10 ms worth of bits; debt is not capped.
    int32_t budget = std::min(rate.bitBudget + (allowance - used), static_cast<int32_t>(10 * r));
    const bool splitBudget = rate.streamFormat >= 2;
    if (splitBudget && rate.variableRate && budget > 0) budget = 0;
    rate.bitBudget = budget;
    const int32_t target = targetBits(used, allowance, budget, splitBudget);

    const float level = std::sqrt(energy / static_cast<float>(std::max<uint32_t>(energyCount, 1)));
    // codedSamples must not be 0. One surplus bit per sample gives a factor of 2.
    const T x = static_cast<T>(target - allowance) / static_cast<T>(codedSamples);
    T g = std::max(tablePow2(x), T(0.75));
    // The part of the factor above 6 counts twice, so 8 becomes 10 and a large overshoot is
    // answered faster.
    g = g + std::max(T(0), g - T(6));
    for (int c = 0; c < 2; ++c) {
        ChannelQuantState<T>& channel = rate.channels[c];
        const T floor = quantizers[c]->stepFloor;
        // A near-silent block whose step already sits on the floor must not shrink the scale
        // further; a factor above 1 is still applied.
        const bool update = g > T(1) || level >= 1e-4f || std::max(std::sqrt(channel.power) * channel.stepScale, floor) > floor;
        if (update) channel.stepScale = std::max(channel.stepScale * g, lowerScaleBound(*quantizers[c]));
    }
}

template void updateRate<double>(uint64_t, int32_t, uint32_t, float, uint32_t, RateControl<double>&,
                                 QuantizerPair<double>&);
template void updateRate<float>(uint64_t, int32_t, uint32_t, float, uint32_t, RateControl<float>&,
                                QuantizerPair<float>&);
