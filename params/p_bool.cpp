/*
 * Implements the on/off parameter: an atomic value with default, reference and saved copies beside
 * it. Settings text, numbers and restores go through setValue, which reports a change only when
 * the value really differs.
 */
#include "params/p_bool.h"

#include "params/number_text.h"

#include <cstdio>

PBool::PBool(const ParamContext& context, int32_t id, bool defaultValue, int32_t style, const ParamNames& names)
    : Param(context, id, ParamTypeCode::Bool, names), value_(defaultValue), default_(defaultValue),
      reference_(defaultValue), saved_(defaultValue), style_(style)
{
    setExcludedFromSave(true);
}

bool PBool::setValue(bool v)
{
    // The exchange tests and writes in one step, so two threads setting the same value mark one
    // change.
    if (value_.exchange(v) == v) return false;
    markChanged();
    return true;
}

PBool& PBool::setReference(bool v)
{
    if (reference_.exchange(v) != v) {
        setHasReference();
        markChanged();
    }
    return *this;
}

void PBool::setFromText(int32_t, const char* text)
{
    if (!text || !*text) return;
    // Any nonzero number is on: "2" gives true and is stored back as "1".
    setValue(readInt32(text) != 0);
    // Reads value_ back, because an override of setValue may have decided otherwise.
    replaceSaved(saved_, value_.load());
    recordFileReason();
}

bool PBool::describeLimitedText(const char* text, std::span<char> out) const
{
    if (!text || !*text) return false;
    const int32_t given = readInt32(text);
    // Negative numbers are described too: "-1" also ends up as 1.
    if (given == 0 || given == 1) return false;
    std::snprintf(out.data(), out.size(), "%.64s is outside 0 to 1; 1 is used", text);
    return true;
}

void PBool::restore(RestoreMode mode)
{
    restoreCopies(mode, default_, reference_.load(), saved_, [this](bool v) { setValue(v); });
}

const char* PBool::storageText(int32_t, std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%d", value_.load() ? 1 : 0);
    return out.data();
}

const char* PBool::valueText(std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%s", yesNo());
    return out.data();
}

const char* PBool::displayText(int client, int formatIndex) { return printDisplay(client, formatIndex, yesNo()); }
