/*
 * Holds a 64-bit integer and converts it between slider position, typed text, file text and
 * numeric value. Changes go through setValue, which does not check limits, so each input path
 * limits or rejects its number first. The display offset enters only shown and typed numbers; file
 * texts hold the plain value. The digit-based variant at the end reuses the storage and limits but
 * neither adds nor subtracts the offset in its own text methods.
 */
#include "params/p_int.h"

#include "params/number_text.h"

#include <cmath>
#include <cstdio>

namespace {
int64_t powerOfTen(int32_t digits)
{
    int64_t p = 1;
    for (int32_t i = 0; i < digits; ++i) p *= 10;
    return p;
}
} // namespace

PInt::PInt(const ParamContext& context, int32_t id, int64_t minValue, int64_t maxValue, uint64_t scale,
           int64_t defaultValue, const ParamNames& names)
    : Param(context, id, ParamTypeCode::Int, names), minValue_(minValue), maxValue_(maxValue), scale_(scale),
      value_(defaultValue), defaultValue_(defaultValue), reference_(defaultValue), saved_(defaultValue)
{
    setExcludedFromSave(true);
}

float PInt::positionOf(int64_t v) const
{
    return static_cast<float>(v - minValue_) / static_cast<float>(maxValue_ - minValue_);
}

float PInt::stepCount() const { return static_cast<float>(stepRange()); }

void PInt::setFromSlider(float x)
{
    // Adding 0.5 before the truncating cast picks the nearest step: x = 0.26 over 10 steps gives
    // 3.1 and so step 3.
    const float k = static_cast<float>(stepRange()) * clampPosition(x) + 0.5f;
    setValue(minValue_ + static_cast<int64_t>(k) * step_);
}

bool PInt::setValue(int64_t v)
{
    // A single exchange both stores v and tells whether it differed, with no gap for another
    // thread's write between the two.
    if (value_.exchange(v) == v) return false;
    markChanged();
    return true;
}

PInt& PInt::setReference(int32_t r)
{
    if (reference_.exchange(r) != r) {
        setHasReference();
        markChanged();
    }
    return *this;
}

void PInt::setDisplayOffset(int64_t offset)
{
    // The stored value stays the same, but its shown text does not, so clients must be marked.
    if (displayOffset_.exchange(offset) != offset) markChanged();
}

void PInt::setFromTypedText(const char* text)
{
    if (!text || !*text) return;
    // The number is widened to 64 bits before the subtraction. With an offset of 1, typing 5
    // stores 4; a result outside the limits is ignored.
    const int64_t v = int64_t{readInt32(text)} - displayOffset_.load();
    if (v >= minValue_ && v <= maxValue_) setValue(v);
}

int64_t PInt::clampToLimits(double number) const
{
    // Drops the fraction towards zero (3.9 gives 3) and takes a NaN as 0. The limits are compared
    // as doubles before the cast, because casting a double too large for int64_t is undefined.
    const double t = std::isnan(number) ? 0.0 : std::trunc(number);
    if (t <= static_cast<double>(minValue_)) return minValue_;
    if (t >= static_cast<double>(maxValue_)) return maxValue_;
    return static_cast<int64_t>(t);
}

void PInt::setFromText(int32_t, const char* text)
{
    if (text && *text) {
        setValue(clampToLimits(readDouble(text)));
        recordFileReason();
    }
    // Runs for an empty text too, so the saved copy then takes the current value.
    saved_.store(value_.load());
}

bool PInt::describeLimitedText(const char* text, std::span<char> out) const
{
    if (!text || !*text) return false;
    // Truncated as in clampToLimits, so 10.7 against an upper limit of 10 counts as 10 and is not
    // reported.
    const double given = std::trunc(readDouble(text));
    if (given >= static_cast<double>(minValue_) && given <= static_cast<double>(maxValue_)) return false;
    std::snprintf(out.data(), out.size(), "%.64s is outside %lld to %lld; %lld is used", text,
                  static_cast<long long>(minValue_), static_cast<long long>(maxValue_),
                  static_cast<long long>(clampToLimits(given)));
    return true;
}

const char* PInt::storageText(int32_t, std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%lld", static_cast<long long>(value_.load()));
    return out.data();
}

float PInt::numericValue(int32_t) const
{
    return static_cast<float>(value_.load()) / static_cast<float>(scale_);
}

int32_t PInt::setNumericValue(int32_t, float x)
{
    // The added 0.125 absorbs float rounding before the fraction is dropped: a product of
    // 2.9999998 still gives 3.
    return setValue(clampToLimits(static_cast<double>(static_cast<float>(scale_) * x + 0.125f))) ? 1 : 0;
}

void PInt::restore(RestoreMode mode)
{
    restoreCopies(mode, defaultValue_, reference_.load(), saved_, [this](int64_t v) { setValue(v); });
}

const char* PInt::valueText(std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%lld", static_cast<long long>(shownValue()));
    return out.data();
}

const char* PInt::displayText(int client, int formatIndex)
{
    // The cast matches the int that the d and i conversions expect.
    return printDisplay(client, formatIndex, static_cast<int>(shownValue()));
}

const char* PInt::numberText(int client, int formatIndex)
{
    return printNumber(client, formatIndex, "di", static_cast<int>(shownValue()));
}

PDec::PDec(const ParamContext& context, int32_t id, int32_t digits, int64_t minValue, int64_t maxValue,
           int32_t defaultValue, const ParamNames& names)
    : PInt(context, id, minValue, maxValue, static_cast<uint64_t>(powerOfTen(digits) - 1), defaultValue, names),
      digits_(digits)
{
    overrideTypeCode(ParamTypeCode::Dec);
}

const char* PDec::numberText(int client, int)
{
    char* out = clientBuffer(client);
    if (out) std::snprintf(out, kClientBufferSize, "%lld", static_cast<long long>(value()));
    return out;
}

void PDec::setFromTypedText(const char* text)
{
    int32_t number = 0;
    // Unlike the base class, an out-of-range number is limited instead of ignored: 70000 with an
    // upper limit of 65535 stores 65535. A text without digits changes nothing.
    if (text && readFirstDigitRun(text, number)) setValue(clampToLimits(number));
}

const char* PDec::valueText(std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%lld", static_cast<long long>(value()));
    return out.data();
}
