#pragma once

#include "params/param.h"
#include "params/param_slider.h"

#include <atomic>
#include <cstdint>

// The numbers that shape a float entry.
struct FloatLimits {
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float scale = 1.0f;          // divisor of the numeric value
    float defaultValue = 0.0f;
    int32_t decimals = 0;        // shown decimals, 0..9
    float curveExponent = 1.0f;  // slider curve; 1 is linear
    float displayFactor = 1.0f;  // shown value = value x displayFactor
};

// The further display transform: shown = (value + valueOffset) x displayFactor
// x secondFactor + secondOffset. Every entry of this system leaves it neutral.
struct FloatDisplayTransform {
    float valueOffset = 0.0f;
    float secondFactor = 1.0f;
    float secondOffset = 0.0f;
};

// A float with limits, a number of shown decimals and a display factor; a
// linear slider. Settings-file texts are limited to the limits, typed texts
// are taken only within them.
class PFloat : public ParamSlider, public Param {
public:
    PFloat(const ParamContext& context, int32_t id, const FloatLimits& limits, const ParamNames& names);

    float sliderPosition() const override { return positionOf(value_.load()); }
    float savedPosition() const override { return positionOf(saved_.load()); }
    float defaultPosition() const override { return positionOf(defaultValue_); }
    float stepCount() const override;
    void setFromSlider(float x) override;
    void stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const override;
    const char* numberText(int client, int formatIndex) override;
    void setFromTypedText(const char* text) override;
    virtual float positionOf(float v) const;
    virtual PFloat& setMax(float m);

    // Stores v without a limit check; false when v equals the value (a NaN always differs).
    bool setValue(float v);

    void restore(RestoreMode mode) override;
    const char* storageText(int32_t index, std::span<char> out) const override;
    void setFromText(int32_t index, const char* text) override;
    bool describeLimitedText(const char* text, std::span<char> out) const override;
    float numericValue(int32_t index) const override;
    int32_t setNumericValue(int32_t index, float x) override;
    const char* valueText(std::span<char> out) const override;
    const char* displayText(int client, int formatIndex) override;
    bool isAtReference() const override { return value_.load() == reference_; }

    float value() const { return value_.load(); }
    float savedValue() const { return saved_.load(); }
    float defaultValue() const { return defaultValue_; }
    float minValue() const { return minValue_.load(); }
    float maxValue() const { return maxValue_.load(); }
    int32_t decimals() const { return decimals_; }
    float displayFactor() const { return displayFactor_; }
    const FloatDisplayTransform& transform() const { return transform_; }
    // The value with its value offset: what the engine settings receive.
    float engineValue() const;

protected:
    float shownValue() const;
    // A typed shown number back to a value.
    float valueFromShown(float shown) const;
    // Stores v when it lies within the limits (a NaN does not).
    void takeWithinLimits(float v);
    // A settings-file number rounded to float and limited to the limits.
    float limitedFileValue(double number) const;
    void setLimits(float minValue, float maxValue);

private:
    std::atomic<float> minValue_;
    std::atomic<float> maxValue_;
    std::atomic<float> value_;
    float defaultValue_;
    float reference_;
    std::atomic<float> saved_;
    float scale_;
    float curveExponent_;
    float displayFactor_;
    int32_t decimals_;
    float decimalsFactor_;
    FloatDisplayTransform transform_;
};

// A linear gain shown in decibels with a slider linear in decibels: the input gain.
class PFloatDb : public PFloat {
public:
    // The gain of 0 dB is 1.0; the upper limit is lowered to exactly +32 dB.
    PFloatDb(const ParamContext& context, int32_t id, float defaultGain, const ParamNames& names);

    float positionOf(float v) const override;
    void setFromSlider(float x) override;
    float stepCount() const override;
    void stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const override;
    PFloat& setMax(float m) override;
    const char* numberText(int client, int formatIndex) override;
    void setFromTypedText(const char* text) override;
    const char* displayText(int client, int formatIndex) override;

private:
    double decibels(double floor) const;

    float unityGain_ = 1.0f;
    std::atomic<float> log2Min_{0.0f};
    std::atomic<float> log2Max_{0.0f};
};

// The tilt-correction time constant: a signed value between -5 and 5 whose
// slider puts the large magnitudes in the middle; shown in microseconds, or as
// disabled near the middle.
class PTilt : public PFloat {
public:
    PTilt(const ParamContext& context, int32_t id, const FloatLimits& limits, const ParamNames& names);

    float sliderPosition() const override { return tiltPosition(value()); }
    float savedPosition() const override { return tiltPosition(savedValue()); }
    float defaultPosition() const override { return tiltPosition(defaultValue()); }
    float stepCount() const override { return 10000.0f; }
    void setFromSlider(float x) override;
    void stepSizes(int32_t& normal, int32_t& normalDrag, int32_t& fast) const override;
    const char* numberText(int client, int formatIndex) override;
    const char* displayText(int client, int formatIndex) override;

    static float tiltPosition(float v);
};
