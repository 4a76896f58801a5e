/*
 * Keeps a text setting in four buffers of one size: the value in use, the default, the reference
 * and the saved copy. New text from a setter, the settings file or a restore passes through
 * replaceValueLocked, which shapes it, compares it, checks it and then copies it in. One mutex
 * guards the buffers after construction. The private helpers take no lock of their own except
 * where a report quotes the value, and the mutex is not recursive, so code that holds it must not
 * call a public reader or setter.
 */
#include "params/p_string.h"

#include "logging/control_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// An entry list takes a tab as a blank: only other control characters spoil it.
bool holdsControlBesideTabs(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c != '\t' && control_text::isControl(c); });
}

constexpr const char* kEntrySeparators = " \t,;";

bool isEntrySeparator(char c)
{
    // strchr also finds the terminator of the separator list, so without the first test a NUL
    // would count as a separator.
    return c != '\0' && std::strchr(kEntrySeparators, c) != nullptr;
}

} // namespace

PString::PString(const ParamContext& context, int32_t id, int32_t maxLength, const char* defaultText,
                 const char* pattern, const ParamNames& names)
    : Param(context, id, ParamTypeCode::String, names), maxLength_(maxLength)
{
    for (Text* text : {&value_, &default_, &reference_, &saved_}) {
        *text = std::make_unique<char[]>(static_cast<std::size_t>(maxLength_) + 1);
        // All four copies start as the default, so a restore has a valid text to copy even before
        // anything was set.
        copyIn(text->get(), defaultText ? defaultText : "");
    }
    // An empty pattern has to leave pattern_ unset, because regex_match with an empty expression
    // accepts nothing but an empty text.
    if (pattern && *pattern) pattern_.emplace(pattern, std::regex::ECMAScript);
}

bool PString::sameText(const char* a, const char* b) const
{
    // Characters past the maximum length do not count: with a maximum of 4, "abcdef" equals a
    // stored "abcd".
    return std::strncmp(a, b, static_cast<std::size_t>(maxLength_)) == 0;
}

void PString::copyIn(char* target, const char* text) const
{
    std::strncpy(target, text, static_cast<std::size_t>(maxLength_));
    // strncpy writes no terminator when text has maxLength_ characters or more; the buffers hold
    // one extra character for this one.
    target[maxLength_] = '\0';
}

bool PString::accepts(const char* text) const
{
    if (control_text::holdsControl(text)) return false;
    return !pattern_ || std::regex_match(text, *pattern_);
}

std::string PString::storable(const char* text) const
{
    const auto limit = static_cast<std::size_t>(maxLength_);
    std::string stored(text, strnlen(text, limit));
    if (!isEntryList_) return stored;
    // An entry cut at the limit could name another address (10.1.2.34 cut to
    // 10.1.2.3): it goes whole, with the entries that fit kept.
    if (stored.size() == limit && text[limit] != '\0' && !isEntrySeparator(text[limit])) {
        const std::size_t separator = stored.find_last_of(kEntrySeparators);
        stored.erase(separator == std::string::npos ? 0 : separator + 1);
    }
    for (char& c : stored) {
        if (c == '\t') c = ' ';
        else if (control_text::isControl(c)) c = '?';
    }
    return stored;
}

bool PString::replaceValueLocked(const char* text)
{
    const std::string candidate = storable(text);
    // The comparison and the pattern both judge the text as it would be stored, not as it was
    // given. False therefore means either "equal after shaping" or "refused", and in both cases
    // the value and the change flags stay as they were.
    if (sameText(candidate.c_str(), value_.get()) || !accepts(candidate.c_str())) return false;
    copyIn(value_.get(), candidate.c_str());
    markChanged();
    return true;
}

bool PString::setValue(const char* text)
{
    if (!text) return false;
    std::lock_guard lock(mutex_);
    return replaceValueLocked(text);
}

void PString::setFromText(int32_t, const char* text)
{
    if (!text) return;
    std::lock_guard lock(mutex_);
    replaceValueLocked(text);
    // The saved copy is taken from the value, not from text, so it gets the shaped form, and after
    // a refused text it gets the value still in use. The reason is recorded last because
    // markChanged overwrites it with the setter's.
    if (!sameText(saved_.get(), value_.get())) {
        copyIn(saved_.get(), value_.get());
        markChanged();
    }
    recordFileReason();
}

bool PString::describeLimitedText(const char* text, std::span<char> out) const
{
    if (!text) return false;
    if (isEntryList_) {
        // Tabs alone need no report here, since storing them as spaces leaves the entries as
        // meant; such a text is still checked for its length.
        if (!holdsControlBesideTabs(text)) return describeLongText(text, out);
        std::snprintf(out.data(), out.size(),
                      "\"%.64s\" holds a control character; it is stored as \"?\" and the entry holding it is ignored",
                      text);
        return true;
    }
    if (control_text::holdsControl(text)) {
        std::lock_guard lock(mutex_);
        if (isSecret_) std::snprintf(out.data(), out.size(), "(not shown) holds a control character; its value is kept");
        else std::snprintf(out.data(), out.size(), "\"%.64s\" holds a control character; \"%s\" is used", text, value_.get());
        return true;
    }
    return describeLongText(text, out);
}

bool PString::describeLongText(const char* text, std::span<char> out) const
{
    if (std::strlen(text) <= static_cast<std::size_t>(maxLength_)) return false;
    if (isSecret_)
        std::snprintf(out.data(), out.size(), "(not shown) is longer than %d characters; its first %d are used",
                      maxLength_, maxLength_);
    else if (isEntryList_)
        std::snprintf(out.data(), out.size(),
                      "\"%.64s...\" is longer than %d characters; the whole entries within its first %d are used",
                      text, maxLength_, maxLength_);
    else
        std::snprintf(out.data(), out.size(), "\"%.64s...\" is longer than %d characters; its first %d are used",
                      text, maxLength_, maxLength_);
    return true;
}

void PString::restore(RestoreMode mode)
{
    if (!isRestorable()) return;
    std::lock_guard lock(mutex_);
    // A reference equal to the default counts as not set: ReferenceIfSet then leaves the value and
    // the saved copy alone and records just the reason.
    const bool unchanged = mode == RestoreMode::ReferenceIfSet && sameText(reference_.get(), default_.get());
    if (!unchanged) {
        if (mode == RestoreMode::ResetSaved) copyIn(saved_.get(), default_.get());
        if (mode == RestoreMode::Reference || mode == RestoreMode::ReferenceIfSet)
            copyIn(saved_.get(), reference_.get());
        // Default mode takes the default without touching the saved copy. The other modes take the
        // saved copy, which the lines above may just have overwritten.
        replaceValueLocked(mode == RestoreMode::Default ? default_.get() : saved_.get());
    }
    setReason(static_cast<int32_t>(mode));
}

const char* PString::valueText(std::span<char> out) const
{
    std::lock_guard lock(mutex_);
    std::snprintf(out.data(), out.size(), "%s", value_.get());
    return out.data();
}

std::string PString::text() const
{
    std::lock_guard lock(mutex_);
    // The returned string is built before the lock is released, so the caller owns a complete
    // copy.
    return value_.get();
}

const char* PString::storageText(int32_t, std::span<char> out) const { return valueText(out); }

const char* PString::displayText(int client, int formatIndex)
{
    // A password never reaches a browser, not even inside a display text.
    if (isPassword_) return printDisplay(client, formatIndex, "");
    std::lock_guard lock(mutex_);
    return printDisplay(client, formatIndex, static_cast<const char*>(value_.get()));
}

bool PString::isEmpty() const
{
    std::lock_guard lock(mutex_);
    return value_[0] == '\0';
}

bool PString::equals(const char* text) const
{
    std::lock_guard lock(mutex_);
    return sameText(text, value_.get());
}
