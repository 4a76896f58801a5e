/*
 * Implements a gain that is stored as a linear factor but moved and typed in decibels. The slider
 * works on the base-2 logarithms of the limits, which are cached and must be renewed whenever a
 * limit changes. Shown numbers come from decibels, and typed ones are turned back into a gain
 * before the limit check of the base class.
 */
#include "params/p_float.h"

#include "params/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr float kLn2 = 0.693147180559945309f;

float log2Of(float v) { return std::log(v) / kLn2; }

FloatLimits gainLimits(float defaultGain)
{
    FloatLimits limits;
    limits.minValue = 1.0f;
    // Only a starting limit: the constructor replaces it with 10^1.6, about 39.81.
    limits.maxValue = 40.0f;
    limits.scale = 100.0f;
    limits.defaultValue = defaultGain;
    limits.decimals = 2;
    limits.curveExponent = 1.0f;
    limits.displayFactor = 100.0f;
    return limits;
}
} // namespace

PFloatDb::PFloatDb(const ParamContext& context, int32_t id, float defaultGain, const ParamNames& names)
    : PFloat(context, id, gainLimits(defaultGain), names)
{
    overrideTypeCode(ParamTypeCode::FloatDb);
    const auto plus32dB = static_cast<float>(std::pow(10.0, 32.0 / 20.0));
    setLimits(1.0f, plus32dB);
    log2Min_.store(0.0f);
    log2Max_.store(log2Of(plus32dB));
}

float PFloatDb::positionOf(float v) const
{
    // The logarithm of zero is minus infinity, so a zero gain is put at the left end directly.
    if (v == 0.0f) return 0.0f;
    const float lo = log2Min_.load();
    return clampPosition((log2Of(v) - lo) / (log2Max_.load() - lo));
}

void PFloatDb::setFromSlider(float position)
{
    const float x = clampPosition(position);
    const float lo = log2Min_.load();
    // Interpolates between the logarithms: with limits of 0 and 32 dB, the middle gives a gain of
    // about 6.31, which is 16 dB.
    setValue(std::pow(2.0f, x * log2Max_.load() - x * lo + lo));
}

float PFloatDb::stepCount() const
{
    const double ratio = maxValue() / std::max(0.000001f, minValue());
    // Counts steps of the last shown decimal in decibels: 32 dB with 2 decimals gives 3200. The
    // added 0.5 makes the cast round to nearest.
    const double n = std::pow(10.0, decimals()) * 20.0 * std::log(ratio) / std::log(10.0) + 0.5;
    return static_cast<float>(static_cast<int64_t>(n));
}

void PFloatDb::stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const
{
    const auto n = static_cast<int64_t>(stepCount());
    if (decimals() >= 2) {
        normal = 10, normalDrag = n > 5000 ? 50 : 10, fast = 100;
    } else if (decimals() == 1) {
        normal = 5, normalDrag = n > 500 ? 5 : 1, fast = 10;
    } else {
        normal = 1, normalDrag = 1, fast = 5;
    }
}

PFloat& PFloatDb::setMax(float m)
{
    // Must run before the base class stores m, or the comparison would find the limit already
    // equal and leave the logarithms stale.
    if (maxValue() == m) return *this;
    log2Min_.store(log2Of(minValue()));
    log2Max_.store(log2Of(m));
    return PFloat::setMax(m);
}

double PFloatDb::decibels(double floor) const
{
    const double ratio = static_cast<double>(value()) / unityGain_;
    // Also catches a NaN, so the logarithm sees only positive ratios. A gain of 2 gives about 6.02
    // dB.
    if (!(ratio > 0.0)) return floor;
    return std::max(floor, 20.0 * std::log10(ratio));
}

const char* PFloatDb::numberText(int client, int formatIndex)
{
    return printNumber(client, formatIndex, "f", decibels(-99.0));
}

void PFloatDb::setFromTypedText(const char* text)
{
    if (!text || !*text) return;
    const float dB = (static_cast<float>(readDouble(text)) - transform().secondOffset) / transform().secondFactor;
    // Typing 20 stores a gain of 10, while 40 would need 100 and leaves the value alone under the
    // 32 dB limit.
    takeWithinLimits(std::pow(10.0f, dB / 20.0f) * unityGain_);
}

const char* PFloatDb::displayText(int client, int formatIndex)
{
    // Hands over two numbers, the decibels and the gain in percent: a gain of 2 gives about 6.02
    // and 200.
    char* out = printDisplay(client, formatIndex, decibels(-100.0), static_cast<double>(shownValue()));
    if (out) removeZeroSigns(out);
    return out;
}
