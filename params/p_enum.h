#pragma once

#include "params/option_tables.h"
#include "params/param.h"

#include <atomic>
#include <mutex>

namespace TarvoLogger {
class Logger;
}

// A choice among a list of options. Beside the options it can hold one custom
// value: a settings-file text that matches no option of a run-time list (a
// sound card or adapter not present now) is kept as read (its first 127
// characters), written back unchanged and shown with " (not detected)". -9999
// stands for the custom value.
class PEnum : public Param {
public:
    static constexpr int32_t kCustomValue = -9999;

    // customOnMiss: a value or text that no option holds selects the custom
    // value (the run-time lists); otherwise the default option is selected.
    PEnum(const ParamContext& context, int32_t id, const OptionTable& options, bool customOnMiss, int32_t scale,
          int32_t defaultValue, const ParamNames& names, TarvoLogger::Logger* logger = nullptr);

    virtual bool setValue(int32_t v);
    virtual PEnum& setReference(int32_t v);
    int32_t currentValue() const;
    int32_t clampedIndex() const;

    // Whether a settings-file text chooses nothing, so that the choice stays
    // as it is: an empty text, or the list's placeholder (OptionTable).
    bool namesNoOption(const char* text) const;
    // Whether setFromText refuses a settings-file text (and says so itself):
    // one with a control character, or one no option of a fixed list holds.
    bool refusesText(const char* text) const;
    bool customSelected() const { return customSelected_.load(); }
    int32_t count() const { return count_; }
    const OptionEntry* entries() const { return entries_; }
    int32_t savedValue() const { return saved_.load(); }
    int32_t referenceValue() const { return reference_.load(); }
    int32_t index() const { return index_.load(); }
    // The custom label ("<text> (not detected)"), copied into out.
    const char* customLabel(std::span<char> out) const;

    void restore(RestoreMode mode) override;
    bool isStored() const override { return Param::isStored() && count_ > 0; }
    const char* storageText(int32_t index, std::span<char> out) const override;
    void setFromText(int32_t index, const char* text) override;
    bool describeLimitedText(const char* text, std::span<char> out) const override;
    float numericValue(int32_t index) const override;
    int32_t setNumericValue(int32_t index, float x) override;
    const char* valueText(std::span<char> out) const override;
    const char* displayText(int client, int formatIndex) override;
    bool isAtReference() const override { return currentValue() == reference_.load(); }

private:
    // The longest text the settings file receives, and so the longest custom
    // text kept: what runs is what a restart reads back.
    static constexpr int kSavedTextLength = 127;

    // The highest position holding v, or -1.
    int32_t positionOf(int32_t v) const;
    // The highest position whose value text is text without its trailing blanks, or -1.
    int32_t positionOfText(const char* text) const;
    bool select(int32_t position);
    void keepCustomText(const char* text);
    void fallBackToDefault(const char* text);

    const OptionEntry* entries_;
    int32_t count_;
    const char* placeholder_;
    int32_t scale_;
    std::atomic<int32_t> index_{0};
    int32_t default_;
    std::atomic<int32_t> reference_;
    std::atomic<int32_t> saved_;
    mutable std::mutex customMutex_;
    char customStoredText_[kSavedTextLength + 1] = {};
    char customLabel_[129] = {};
    std::atomic<bool> customSelected_{false};
    bool customOnMiss_;
    TarvoLogger::Logger* logger_;
};
