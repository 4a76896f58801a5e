#pragma once

#include "params/param.h"
#include "params/param_slider.h"

#include <atomic>
#include <cstdint>

// A 64-bit integer with limits, a slider step and a display offset that is
// added to every shown value (and subtracted from typed numbers) but never stored.
class PInt : public ParamSlider, public Param {
public:
    PInt(const ParamContext& context, int32_t id, int64_t minValue, int64_t maxValue, uint64_t scale,
         int64_t defaultValue, const ParamNames& names);

    float sliderPosition() const override { return positionOf(value_.load()); }
    float savedPosition() const override { return positionOf(saved_.load()); }
    float defaultPosition() const override { return positionOf(defaultValue_); }
    float stepCount() const override;
    void setFromSlider(float x) override;
    const char* numberText(int client, int formatIndex) override;
    void setFromTypedText(const char* text) override;

    // Stores v without a limit check; true when it changed.
    virtual bool setValue(int64_t v);
    virtual PInt& setReference(int32_t r);
    void setDisplayOffset(int64_t offset);

    void restore(RestoreMode mode) override;
    const char* storageText(int32_t index, std::span<char> out) const override;
    void setFromText(int32_t index, const char* text) override;
    bool describeLimitedText(const char* text, std::span<char> out) const override;
    float numericValue(int32_t index) const override;
    int32_t setNumericValue(int32_t index, float x) override;
    const char* valueText(std::span<char> out) const override;
    const char* displayText(int client, int formatIndex) override;
    bool isAtReference() const override { return value_.load() == reference_.load(); }

    int64_t value() const { return value_.load(); }
    int64_t savedValue() const { return saved_.load(); }
    int64_t defaultValue() const { return defaultValue_; }
    int64_t displayOffset() const { return displayOffset_.load(); }
    int64_t minValue() const { return minValue_; }
    int64_t maxValue() const { return maxValue_; }
    int32_t step() const { return step_; }

protected:
    int64_t shownValue() const { return value_.load() + displayOffset_.load(); }
    int64_t clampToLimits(double number) const;

private:
    float positionOf(int64_t v) const;
    int64_t stepRange() const { return (maxValue_ - minValue_) / step_; }

    int64_t minValue_;
    int64_t maxValue_;
    uint64_t scale_;
    std::atomic<int64_t> value_;
    int64_t defaultValue_;
    std::atomic<int64_t> reference_;
    std::atomic<int64_t> saved_;
    std::atomic<int64_t> displayOffset_{0};
    int32_t step_ = 1;
};

// An integer typed as a fixed number of decimal digits: the ports. The limits
// keep ports within 0..65535 (1..65535 for the outputs) although five digits
// could say more; typed numbers are limited to them.
class PDec : public PInt {
public:
    PDec(const ParamContext& context, int32_t id, int32_t digits, int64_t minValue, int64_t maxValue,
         int32_t defaultValue, const ParamNames& names);

    const char* numberText(int client, int formatIndex) override;
    void setFromTypedText(const char* text) override;
    const char* valueText(std::span<char> out) const override;

    int32_t digits() const { return digits_; }

private:
    int32_t digits_;
};
