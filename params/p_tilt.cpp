/*
 * Turns a slider position into a tilt and back along a 13th-power curve, and prints the tilt in
 * microseconds. The middle of the slider is the largest tilt, shown as disabled; towards either
 * end the size shrinks, and the side gives the sign. tiltPosition and setFromSlider are inverses
 * and must keep using the same constants.
 */
#include "params/p_float.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr float kTiltLimit = 5.0f;
constexpr double kTiltCurveWidth = 2.425;
constexpr float kSmallestTilt = 0.005f;
constexpr float kDisabledAbove = 4.5f;

// Inserts a "," before the last `digits` characters of text.
void insertGroupSeparator(char* text, std::size_t digits)
{
    const std::size_t length = std::strlen(text);
    // Moves digits + 1 characters so that the terminator goes along; text needs one spare byte and
    // at least `digits` characters.
    std::memmove(text + length - digits + 1, text + length - digits, digits + 1);
    text[length - digits] = ',';
}
} // namespace

PTilt::PTilt(const ParamContext& context, int32_t id, const FloatLimits& limits, const ParamNames& names)
    : PFloat(context, id, limits, names)
{
    overrideTypeCode(ParamTypeCode::Tilt);
}

float PTilt::tiltPosition(float v)
{
    const float q = (1.0f - std::pow(std::fabs(v) / kTiltLimit, 1.0f / 13.0f)) * static_cast<float>(kTiltCurveWidth);
    return v < 0.0f ? (1.0f - q) / 2.0f : (1.0f + q) / 2.0f;
}

void PTilt::setFromSlider(float position)
{
    const double y = 2.0 * clampPosition(position);
    const double a = 1.0 - std::fabs(y - 1.0) / kTiltCurveWidth;
    // Position 0.5 gives a = 1 and a tilt of +5. At position 1, a is about 0.588 and the result
    // about 0.00498, which the next line raises to 0.005; position 0 gives -0.005.
    float t = static_cast<float>(std::pow(a, 13.0)) * kTiltLimit;
    if (t < kSmallestTilt) t = kSmallestTilt;
    setValue(y < 1.0 ? -t : t);
}

void PTilt::stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const
{
    // The tilt takes the slider's own steps, not those of the float it derives from.
    ParamSlider::stepSizes(normal, normalDrag, fast); // NOLINT(bugprone-parent-virtual-call)
}

const char* PTilt::numberText(int client, int)
{
    char* out = clientBuffer(client);
    if (out) out[0] = '\0';
    return out;
}

const char* PTilt::displayText(int client, int formatIndex)
{
    char shown[32] = "DISABLED";
    const float v = value();
    if (std::fabs(v) <= kDisabledAbove) {
        std::snprintf(shown, sizeof shown, "%+.0f", static_cast<double>(v * 1000000.0f));
        // The sign counts in these lengths: "+5000" has 5 characters and becomes "+5,000", and
        // "+1234567" becomes "+1234,567", then "+1,234,567".
        if (std::strlen(shown) >= 5) insertGroupSeparator(shown, 3);
        if (std::strlen(shown) >= 9) insertGroupSeparator(shown, 7);
        std::strcat(shown, " \xB5s");
    }
    return printDisplay(client, formatIndex, static_cast<const char*>(shown));
}
