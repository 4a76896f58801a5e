/*
 * Declares a parameter whose state is one atomic flag, which readers can poll without a lock. The
 * virtual setValue is the common way in for numbers and settings text, so an override of it sees
 * those changes as well.
 */
#pragma once

#include "params/param.h"

#include <atomic>

// An on/off setting or status, stored as 0 or 1 and shown as "YES" or "NO".
class PBool : public Param {
public:
    PBool(const ParamContext& context, int32_t id, bool defaultValue, int32_t style, const ParamNames& names);

    // Returns true only when the value changed, not merely because it was accepted.
    virtual bool setValue(bool v);
    virtual PBool& setReference(bool v);
    // Enabled and on.
    bool isOn() const { return isEnabled() && value_.load(); }
    bool value() const { return value_.load(); }
    bool savedValue() const { return saved_.load(); }
    int32_t style() const { return style_; }
    bool inverted() const { return inverted_; }

    void restore(RestoreMode mode) override;
    const char* storageText(int32_t index, std::span<char> out) const override;
    void setFromText(int32_t index, const char* text) override;
    bool describeLimitedText(const char* text, std::span<char> out) const override;
    float numericValue(int32_t) const override { return value_.load() ? 1.0f : 0.0f; }
    // 0.5 counts as on and 0.49 as off; NaN fails the comparison and gives off. The result is 1
    // for a change, 0 for none.
    int32_t setNumericValue(int32_t, float x) override { return setValue(x >= 0.5f) ? 1 : 0; }
    const char* valueText(std::span<char> out) const override;
    const char* displayText(int client, int formatIndex) override;
    bool isAtReference() const override { return value_.load() == reference_.load(); }

private:
    // Returns a literal, so the pointer outlives a later change of the flag.
    const char* yesNo() const { return value_.load() ? "YES" : "NO"; }

    std::atomic<bool> value_;
    bool default_;
    std::atomic<bool> reference_;
    std::atomic<bool> saved_;
    int32_t style_;
    bool inverted_ = false;
};
