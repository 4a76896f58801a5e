#pragma once

#include "params/param.h"

#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>

// A line of text kept in fixed buffers of the parameter's maximum length;
// longer texts are cut. A text that holds a control character (CR, LF, ESC,
// a tab...) is refused, so that no value can add lines to the settings file;
// an entry list takes it in part instead (see setEntryList). Readers copy the
// text out under the parameter's lock and never see a half-replaced text.
class PString : public Param {
public:
    // pattern: an ECMAScript expression the whole text must match; empty for none.
    PString(const ParamContext& context, int32_t id, int32_t maxLength, const char* defaultText, const char* pattern,
            const ParamNames& names);

    // Stores text (cut at the maximum length); false when it was equal or refused.
    bool setValue(const char* text);

    void restore(RestoreMode mode) override;
    const char* storageText(int32_t index, std::span<char> out) const override;
    void setFromText(int32_t index, const char* text) override;
    bool describeLimitedText(const char* text, std::span<char> out) const override;
    const char* valueText(std::span<char> out) const override;
    const char* displayText(int client, int formatIndex) override;
    // The whole text, however long.
    std::string text() const;

    int32_t maxLength() const { return maxLength_; }
    // While set, the browser is sent an empty text in place of the value.
    bool isPassword() const { return isPassword_; }
    void setPassword(bool v) { isPassword_ = v; }
    // While set, a report about a text given for the entry does not show that text or the value.
    void setSecret(bool v) { isSecret_ = v; }
    // While set, the text is a list of entries between blanks (the
    // whitelist): a tab is stored as the space it stands for, and any other
    // control character as "?", which leaves the entry that holds it unusable
    // and the other entries as they were written. Refusing the whole text
    // would keep the value in use, the default at start, in place of every
    // entry the operator wrote. An entry the maximum length would cut is
    // left out whole, since its first characters may name another address.
    void setEntryList(bool v) { isEntryList_ = v; }
    bool isEmpty() const;
    // True when the first maxLength characters of the value equal text's.
    bool equals(const char* text) const;

private:
    using Text = std::unique_ptr<char[]>;

    // text as it is stored: cut at the maximum length; for an entry list,
    // without the entry the cut falls in and with no control character.
    std::string storable(const char* text) const;
    bool accepts(const char* text) const;
    // The report on a text longer than the maximum length, as describeLimitedText gives it.
    bool describeLongText(const char* text, std::span<char> out) const;
    bool sameText(const char* a, const char* b) const;
    void copyIn(char* target, const char* text) const;
    // Stores text as storable() makes it when that differs from the value and
    // is accepted; marks the change. Needs the lock.
    bool replaceValueLocked(const char* text);

    int32_t maxLength_;
    Text value_;
    Text default_;
    Text reference_;
    Text saved_;
    std::optional<std::regex> pattern_;
    bool isPassword_ = false;
    bool isSecret_ = false;
    bool isEntryList_ = false;
    mutable std::mutex mutex_;
};
