/*
 * Implements a parameter that holds one option of a list, or a custom choice where the list allows
 * it. The state is index_ together with customSelected_: positions below count_ are options, and
 * count_ stands for the custom text. Settings text is matched against the stored texts and numbers
 * against the option values; a miss becomes the custom choice or falls back to the default. Other
 * threads may read meanwhile, so the order in which index and flag are written matters, and
 * customMutex_ guards the custom texts.
 */
#include "params/p_enum.h"

#include "logging/control_text.h"
#include "logging/logger.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

PEnum::PEnum(const ParamContext& context, int32_t id, const OptionTable& options, bool customOnMiss, int32_t scale,
             int32_t defaultValue, const ParamNames& names, TarvoLogger::Logger* logger)
    : Param(context, id, ParamTypeCode::Enum, names), entries_(options.entries), count_(options.count),
      placeholder_(options.placeholder), scale_(scale), default_(defaultValue), reference_(defaultValue), saved_(defaultValue),
      customOnMiss_(customOnMiss), logger_(logger)
{
    setExcludedFromSave(true);
    setValue(defaultValue);
}

// Brings index_ into range for the current state: the custom position count_ is allowed only while
// the flag is set. An empty list gives 0, which is not a valid entry, so callers compare the
// result with count_ before using entries_.
int32_t PEnum::clampedIndex() const
{
    const int32_t upper = customSelected_.load() ? count_ : count_ - 1;
    const int32_t i = index_.load();
    if (i > upper) return upper < 0 ? 0 : upper;
    return i < 0 ? 0 : i;
}

int32_t PEnum::currentValue() const
{
    if (customSelected_.load()) return kCustomValue;
    const int32_t i = clampedIndex();
    return i < count_ ? entries_[i].value : kCustomValue;
}

// Searches from the end, so of several entries with the same value the last one wins.
int32_t PEnum::positionOf(int32_t v) const
{
    for (int32_t k = count_ - 1; k >= 0; --k)
        if (entries_[k].value == v) return k;
    return -1;
}

bool PEnum::select(int32_t position)
{
    const bool changed = customSelected_.exchange(false) || index_.exchange(position) != position;
    // When the custom flag was set, the || above skips the exchange of index_, so the position has
    // to be stored here.
    index_.store(position);
    if (changed) markChanged();
    return changed;
}

bool PEnum::setValue(int32_t v)
{
    // With the custom choice already active, this only moves index_ to the custom position;
    // keepCustomText leaves it at count_ + 1, so the first such call counts as a change.
    if (customSelected_.load() && v == kCustomValue) {
        if (index_.exchange(count_) == count_) return false;
        markChanged();
        return true;
    }
    const int32_t k = positionOf(v);
    if (k >= 0) return select(k);
    if (customOnMiss_) {
        if (customSelected_.exchange(true)) return false;
        markChanged();
        return true;
    }
    // A fixed list takes the default for an unknown value. If the default is not in the list
    // either, the current choice stays and the result is false.
    const int32_t fallback = positionOf(default_);
    return fallback >= 0 && select(fallback);
}

PEnum& PEnum::setReference(int32_t v)
{
    // The reference is not checked against the list.
    if (reference_.exchange(v) != v) {
        setHasReference();
        markChanged();
    }
    return *this;
}

void PEnum::setFromText(int32_t, const char* text)
{
    if (!text || namesNoOption(text)) return;
    // A custom text is written back into the settings file as it is: a line
    // break in it would add lines of its own there.
    if (control_text::holdsControl(text)) {
        if (logger_)
            logger_->log(1, TarvoLogger::LogLevel::Warning, "Setting \"{}\" refuses \"{:.128}\": it holds a control character",
                         keyName(), text);
        return;
    }
    const int32_t k = positionOfText(text);
    if (k >= 0) {
        // Both exchanges run into variables of their own; joined directly by ||, a changed index
        // would skip the update of saved_.
        const bool indexChanged = index_.exchange(k) != k;
        const bool savedChanged = saved_.exchange(entries_[k].value) != entries_[k].value;
        if (indexChanged || savedChanged) markChanged();
        recordFileReason();
        // Cleared only after index_ holds k, so a reader that finds the flag off already gets the
        // new option.
        if (customSelected_.exchange(false)) markChanged();
    } else if (customOnMiss_) {
        keepCustomText(text);
    } else if (*text) {
        fallBackToDefault(text);
    }
}

namespace {
// Strips spaces only, not tabs: "COM3  " matches "COM3", and a text of spaces alone becomes empty.
// The view points into text and must not outlive it.
std::string_view withoutTrailingBlanks(const char* text)
{
    std::string_view view(text);
    while (view.ends_with(' ')) view.remove_suffix(1);
    return view;
}
} // namespace

// A placeholder stored as the choice would name an option no machine has:
// it would be looked for, and missed, at every start.
bool PEnum::namesNoOption(const char* text) const
{
    const std::string_view view = withoutTrailingBlanks(text);
    return view.empty() || (placeholder_ && view == placeholder_);
}

// Tells beforehand whether setFromText would refuse the text. An empty text or the placeholder is
// ignored there, which does not count as refused.
bool PEnum::refusesText(const char* text) const
{
    if (!text || namesNoOption(text)) return false;
    return control_text::holdsControl(text) || (!customOnMiss_ && positionOfText(text) < 0);
}

int32_t PEnum::positionOfText(const char* text) const
{
    const std::string_view view = withoutTrailingBlanks(text);
    for (int32_t k = count_ - 1; k >= 0; --k)
        if (view == entries_[k].valueText) return k;
    return -1;
}

// A custom text is kept, and saved, with its first kSavedTextLength
// characters. Fixed lists and control characters report themselves as they
// are refused.
bool PEnum::describeLimitedText(const char* text, std::span<char> out) const
{
    if (!text || !customOnMiss_ || std::strlen(text) <= static_cast<std::size_t>(kSavedTextLength) || control_text::holdsControl(text) ||
        positionOfText(text) >= 0)
        return false;
    std::snprintf(out.data(), out.size(), "\"%.64s...\" is longer than %d characters; its first %d are used", text,
                  kSavedTextLength, kSavedTextLength);
    return true;
}

void PEnum::keepCustomText(const char* text)
{
    {
        // Held while both buffers are written, because customLabel and storageText copy them under
        // the same lock.
        std::lock_guard lock(customMutex_);
        std::snprintf(customStoredText_, sizeof customStoredText_, "%.*s", kSavedTextLength, text);
        // 113 characters plus the 15 of the suffix make 128, which with the terminator fills the
        // 129 bytes displayText provides.
        std::snprintf(customLabel_, sizeof customLabel_, "%.113s (not detected)", text);
    }
    // Lies beyond the custom position; clampedIndex reduces it to count_ once the flag is set. The
    // flag comes last, so a reader that sees it finds text and index in place.
    index_.store(count_ + 1);
    customSelected_.store(true);
    markChanged();
}

// A fixed list that holds no option for the text: a stray value must not reach
// the engine as the custom value, so the default option is taken instead.
void PEnum::fallBackToDefault(const char* text)
{
    const int32_t k = positionOf(default_);
    // Without the default in the list there is nothing to fall back to: the choice stays and no
    // warning is logged.
    if (k < 0) return;
    if (logger_)
        logger_->log(1, TarvoLogger::LogLevel::Warning, "Setting \"{}\" has no option \"{:.128}\"; using \"{}\"",
                     keyName(), text, entries_[k].valueText);
    select(k);
}

// Copies under the lock into the caller's buffer, so the result stays intact when another thread
// replaces the text.
const char* PEnum::customLabel(std::span<char> out) const
{
    std::lock_guard lock(customMutex_);
    std::snprintf(out.data(), out.size(), "%s", customLabel_);
    return out.data();
}

const char* PEnum::storageText(int32_t, std::span<char> out) const
{
    const int32_t i = clampedIndex();
    // The custom text is written only at the custom position; with the flag set but index_ still
    // on an option, that option's text is written.
    if (customSelected_.load() && i == count_) {
        std::lock_guard lock(customMutex_);
        std::snprintf(out.data(), out.size(), "%.*s", kSavedTextLength, customStoredText_);
    } else {
        std::snprintf(out.data(), out.size(), "%.*s", kSavedTextLength, i < count_ ? entries_[i].valueText : "");
    }
    return out.data();
}

float PEnum::numericValue(int32_t) const
{
    // With scale_ 10, an option value of 25 reads as 2.5.
    return static_cast<float>(currentValue()) / static_cast<float>(scale_);
}

int32_t PEnum::setNumericValue(int32_t, float x)
{
    const float product = x * static_cast<float>(scale_);
    // The cast below cuts toward zero, so the margin rescues products just short of a whole
    // number: 2.9999998 becomes 3, while 2.8 still gives 2. Negative numbers get it the other way.
    const float corrected = x >= 0.0f ? product + 0.125f : product - 0.125f;
    // Converting NaN, infinity or a float beyond the int32_t range is undefined, so these are
    // turned away as no change.
    if (!std::isfinite(corrected) || std::fabs(corrected) > 2.0e9f) return 0;
    return setValue(static_cast<int32_t>(corrected)) ? 1 : 0;
}

void PEnum::restore(RestoreMode mode)
{
    restoreCopies(mode, default_, reference_.load(), saved_, [this](int32_t v) { setValue(v); });
}

const char* PEnum::valueText(std::span<char> out) const
{
    const int32_t i = clampedIndex();
    // The custom position shows as dashes here, while displayText shows the custom label.
    std::snprintf(out.data(), out.size(), "%s", i >= count_ ? "---" : entries_[i].label);
    return out.data();
}

const char* PEnum::displayText(int client, int formatIndex)
{
    if (customSelected_.load()) {
        char label[129];
        customLabel(label);
        return printDisplay(client, formatIndex, static_cast<const char*>(label));
    }
    const int32_t i = clampedIndex();
    return printDisplay(client, formatIndex, i < count_ ? entries_[i].label : "");
}
