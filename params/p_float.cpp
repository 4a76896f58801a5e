/*
 * Holds a float and converts it between slider position, shown number, settings-file text and
 * numeric value. Input in each of these forms ends in setValue, which marks a change only when the
 * stored number differs. Typed numbers first go back through the display transform, while file
 * texts carry the raw value and also update the saved copy. positionOf and setFromSlider are
 * inverses built from mirrored steps, so a change to one needs the same change in the other.
 */
#include "params/p_float.h"

#include "params/number_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// number rounded to float; beyond float's range, the largest float of its sign.
float toFloat(double number)
{
    // Converting a double beyond float's range is undefined in C++, so the clamp must come before
    // the cast. A NaN passes through unchanged.
    return static_cast<float>(std::clamp(number, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}
} // namespace

// The value, default, reference and saved copies all start equal. The sign of the curve exponent
// is dropped, so -2 acts as 2, and decimalsFactor_ caches 10^decimals (2 decimals give 100).
PFloat::PFloat(const ParamContext& context, int32_t id, const FloatLimits& limits, const ParamNames& names)
    : Param(context, id, ParamTypeCode::Float, names), minValue_(limits.minValue), maxValue_(limits.maxValue),
      value_(limits.defaultValue), defaultValue_(limits.defaultValue), reference_(limits.defaultValue),
      saved_(limits.defaultValue), scale_(limits.scale), curveExponent_(std::fabs(limits.curveExponent)),
      displayFactor_(limits.displayFactor), decimals_(limits.decimals),
      decimalsFactor_(std::pow(10.0f, static_cast<float>(limits.decimals)))
{
    setExcludedFromSave(true);
}

bool PFloat::setValue(float v)
{
    const float old = value_.load();
    if (v == old) return false;
    value_.store(v);
    markChanged();
    return true;
}

// Changes the limits only: the current value is not moved into them and no change is marked.
void PFloat::setLimits(float minValue, float maxValue)
{
    minValue_.store(minValue);
    maxValue_.store(maxValue);
}

float PFloat::positionOf(float v) const
{
    const float e = curveExponent_;
    const float lo = minValue_.load();
    float t = (v - lo) / (maxValue_.load() - lo);
    // Written as a negated test so that a NaN, as from equal limits (0/0), becomes 0 along with
    // negative values, which std::pow could not take to a fractional power.
    if (!(t > 0.0f)) t = 0.0f;
    float p = std::pow(t, 1.0f / e);
    if (e > 5.0f) {
        // Each stage bends the range below its threshold and leaves 0 and the threshold in place,
        // so the curve has no jump. With an exponent of 10, p = 0.375 becomes 0.1875 here and then
        // 0.140625 in the 0.25 stage.
        if (p < 0.75f) p = (p / 0.75f) * (p / 0.75f) * 0.75f;
        if (e > 15.0f && p < 0.5f) p = (2.0f * p) * (2.0f * p) * 0.5f;
        if (p < 0.25f) p = (4.0f * p) * (4.0f * p) * 0.25f;
        if (e > 15.0f && p < 0.125f) p = (8.0f * p) * (8.0f * p) * 0.125f;
    }
    return clampPosition(p);
}

void PFloat::setFromSlider(float position)
{
    const float e = curveExponent_;
    float x = clampPosition(position);
    if (e > 5.0f) {
        // Undoes the stages of positionOf in reverse order, smallest threshold first. With an
        // exponent of 10, 0.140625 goes to 0.1875 and then back to 0.375.
        if (e > 15.0f && x < 0.125f) x = std::sqrt(8.0f * x) * 0.125f;
        if (x < 0.25f) x = std::sqrt(4.0f * x) * 0.25f;
        if (e > 15.0f && x < 0.5f) x = std::sqrt(2.0f * x) * 0.5f;
        if (x < 0.75f) x = std::sqrt(x / 0.75f) * 0.75f;
    }
    const float lo = minValue_.load();
    float a = lo + std::pow(x, e) * (maxValue_.load() - lo);
    // A linear slider snaps to the numbers that can be shown: with 0 decimals and a display factor
    // of 100, 0.537 becomes 0.54. Curved sliders keep the unrounded result.
    if (e == 1.0f) {
        const float m = decimalsFactor_ * displayFactor_;
        a = std::round(a * m) / m;
    }
    setValue(a);
}

float PFloat::stepCount() const
{
    // Counts the smallest shown steps between the limits: 0 to 1 with 1 decimal and a display
    // factor of 100 gives 1000.
    return std::round((maxValue_.load() - minValue_.load()) * decimalsFactor_ * displayFactor_);
}

void PFloat::stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const
{
    // Longer ranges get coarser steps. The bounds are exclusive, so a count of exactly 1000 falls
    // in the next group and gives 10, 10 and 100.
    const auto n = static_cast<int64_t>(stepCount());
    if (n < 64) {
        normal = 1, normalDrag = 1, fast = 1;
    } else if (n < 100) {
        normal = 2, normalDrag = 1, fast = 5;
    } else if (n < 1000) {
        normal = 5, normalDrag = n < 500 ? 1 : 5, fast = 10;
    } else if (n < 15000) {
        normal = 10, normalDrag = n < 5000 ? 10 : 50, fast = 100;
    } else {
        normal = 50, normalDrag = n <= 50000 ? 100 : 500, fast = 500;
    }
}

PFloat& PFloat::setMax(float m)
{
    // The exchange returns the old limit, so setting the same one marks nothing. A value above the
    // new limit stays as it is.
    if (maxValue_.exchange(m) != m) markChanged();
    return *this;
}

float PFloat::shownValue() const
{
    float v = value_.load();
    if (transform_.valueOffset != 0.0f) v += transform_.valueOffset;
    v *= displayFactor_;
    if (transform_.secondFactor != 1.0f) v *= transform_.secondFactor;
    if (transform_.secondOffset != 0.0f) v += transform_.secondOffset;
    return v;
}

float PFloat::valueFromShown(float shown) const
{
    // Undoes shownValue from the last step to the first, so both factors must be nonzero. With a
    // display factor of 100 and no offsets, 50 gives 0.5.
    float v = (shown - transform_.secondOffset) / transform_.secondFactor / displayFactor_;
    if (transform_.valueOffset != 0.0f) v -= transform_.valueOffset;
    return v;
}

float PFloat::engineValue() const
{
    // Leaves out the display factor, which scales only what the user sees.
    const float v = value_.load();
    return transform_.valueOffset != 0.0f ? v + transform_.valueOffset : v;
}

void PFloat::takeWithinLimits(float v)
{
    if (v >= minValue_.load() && v <= maxValue_.load()) setValue(v);
}

void PFloat::setFromTypedText(const char* text)
{
    if (!text || !*text) return;
    takeWithinLimits(valueFromShown(static_cast<float>(readDouble(text))));
}

const char* PFloat::storageText(int32_t, std::span<char> out) const
{
    formatStoredFloat(value_.load(), out);
    return out.data();
}

float PFloat::limitedFileValue(double number) const
{
    // std::clamp returns a NaN as it is, so callers must test for one themselves.
    return std::clamp(toFloat(number), minValue_.load(), maxValue_.load());
}

void PFloat::setFromText(int32_t, const char* text)
{
    if (!text || !*text) return;
    const double number = readDouble(text);
    // A corrupt file must not put a NaN into the engine.
    if (std::isnan(number)) return;
    setValue(limitedFileValue(number));
    // The saved copy is compared on its own, because it can differ from the file's number even
    // when setValue found the value unchanged.
    const float current = value_.load();
    if (saved_.load() != current) {
        saved_.store(current);
        markChanged();
    }
    recordFileReason();
}

bool PFloat::describeLimitedText(const char* text, std::span<char> out) const
{
    if (!text || !*text) return false;
    const double number = readDouble(text);
    const float used = limitedFileValue(number);
    // Both sides are compared as floats, so the mere rounding of a text such as 0.1 is not
    // reported as limiting.
    if (std::isnan(number) || used == toFloat(number)) return false;
    // A zero of either sign reads "0" here: a limit of -0.0 is no negative limit.
    const auto unsignedZero = [](float v) { return v == 0.0f ? 0.0f : v; };
    char lowest[64];
    char highest[64];
    char usedText[64];
    formatStoredFloat(unsignedZero(minValue_.load()), lowest);
    formatStoredFloat(unsignedZero(maxValue_.load()), highest);
    formatStoredFloat(unsignedZero(used), usedText);
    std::snprintf(out.data(), out.size(), "%.64s is outside %s to %s; %s is used", text, lowest, highest, usedText);
    return true;
}

float PFloat::numericValue(int32_t) const
{
    const float v = value_.load() / scale_;
    // A range that reaches below zero is shifted by a half: with a scale of 10, -5 to 5 maps to 0
    // to 1. setNumericValue takes the half off again before scaling.
    return minValue_.load() < 0.0f ? v + 0.5f : v;
}

int32_t PFloat::setNumericValue(int32_t, float x)
{
    const float v = (minValue_.load() < 0.0f ? x - 0.5f : x) * scale_;
    return setValue(v) ? 1 : 0;
}

void PFloat::restore(RestoreMode mode)
{
    restoreCopies(mode, defaultValue_, reference_, saved_, [this](float v) { setValue(v); });
}

const char* PFloat::valueText(std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%.*f", static_cast<int>(decimals_), static_cast<double>(shownValue()));
    return out.data();
}

const char* PFloat::numberText(int client, int formatIndex)
{
    return printNumber(client, formatIndex, "f", static_cast<double>(shownValue()));
}

const char* PFloat::displayText(int client, int formatIndex)
{
    char* out = printDisplay(client, formatIndex, static_cast<double>(shownValue()));
    if (out) removeZeroSigns(out);
    return out;
}
