#pragma once

#include <cstdint>

// Slider positions come from the browser: they are limited to 0..1 (a NaN
// reads as 0) before a value is derived from them.
inline float clampPosition(float x)
{
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// The slider with a number field beside it through which the browser shows
// and sets every numeric entry.
class ParamSlider {
public:
    virtual ~ParamSlider() = default;

    // Position of the current value: 0 at the lower limit, 1 at the upper; not limited.
    virtual float sliderPosition() const = 0;
    virtual float savedPosition() const = 0;
    virtual float defaultPosition() const = 0;
    // Number of slider steps between the limits.
    virtual float stepCount() const = 0;
    // Sets the value from a slider position (nominally 0..1, not limited).
    virtual void setFromSlider(float x) = 0;
    virtual bool tickFlag() const { return false; }
    // The slider's step sizes counted in steps: normal, while dragging, fast.
    virtual void stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const
    {
        normal = 1;
        normalDrag = 1;
        fast = 10;
    }
    // The number alone, for the number field, in the client's display buffer; null for a missing format.
    virtual const char* numberText(int client, int formatIndex) = 0;
    // A number typed into the number field; dropped when it lies outside the limits.
    virtual void setFromTypedText(const char* text) = 0;
};
