/*
 * Turns one scanned JSON widget object into a parameter write and a reply element. visit walks the
 * object's keys, looks up the id, stores a new value through applyValue and hands a button to the
 * effects object. The element is queued as a callback that reaches elementNow later, so the reply
 * shows the tree after the request's presses acted. Elements are built as text in stages:
 * stateHead opens one, valueElement adds the value and withText closes it, while error lists and
 * receiver status build their own.
 */
#include "web/channels/json_widget_step.h"

#include "params/error_list.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_receiver_status.h"
#include "params/p_string.h"
#include "params/p_wave.h"
#include "params/param_tree.h"
#include "web/channels/json_string.h"
#include "web/channels/receiver_status.h"
#include "web/channels/widget_write_effects.h"
#include "web/graphs/wave_peak.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A decimal integer read leniently and limited to 32 bits.
int32_t readJsonInt(const char* text)
{
    // strtoll stops at the first character that is no digit and gives 0 when there is no number;
    // on overflow it returns its own limit. So "12abc" gives 12, and "5000000000" is cut to
    // 2147483647 by the clamp.
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A number as a JSON key with its colon ("12": ), built without
// prepending to a temporary string, which g++ 12 at -O3 reports as an
// overlapping copy inside the standard library.
std::string numberKey(int32_t n)
{
    // The longest key, for -2147483648, takes 16 bytes with its quotes, colon, blank and
    // terminator.
    char key[24];
    std::snprintf(key, sizeof key, "\"%d\": ", n);
    return key;
}

// Leaves the JSON object open: the caller must add the remaining members and the closing brace.
std::string stateHead(int32_t id, const Param& p)
{
    char head[96];
    std::snprintf(head, sizeof head, "\"%d\": { \"enabled\": \"%d\", \"active\": \"%d\"", id, p.isEnabled() ? 1 : 0,
                  p.isShownInGui() ? 1 : 0);
    return head;
}

// Closes the element that stateHead opened, so nothing may be added to the object afterwards. A
// null text is written as an empty one.
std::string withText(std::string element, const char* text)
{
    element += ", \"text\": \"";
    appendJsonString(element, text ? text : "");
    element += "\" }";
    return element;
}

// The secret flag suppresses only the display text; the caller must pass an empty value itself, as
// elementOf does for a password string.
std::string valueElement(int32_t id, Param& p, int slot, std::string_view value, bool secret)
{
    std::string element = stateHead(id, p) + ", \"value\": \"";
    appendJsonString(element, value);
    element += "\"";
    return withText(std::move(element), secret ? "" : p.displayText(slot, 0));
}

// The format must take exactly one double. A finite float under "%f" needs at most 47 characters
// with its sign, so it fits the buffer.
std::string number(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Stores the new value; true when the kind takes values (the request then counts as changed).
bool applyValue(Param& p, const char* value)
{
    // The result depends on the kind alone: an unlisted parameter keeps its old value but still
    // returns true, so visit calls afterWrite for it too. The casts rely on typeCode naming the
    // object's real class, and value must not be null.
    switch (p.typeCode()) {
    case ParamTypeCode::Bool:
        // The text is read as a number, so "1" and "-3" store true, while "0" and any text without
        // a leading number store false.
        if (p.isListed()) static_cast<PBool&>(p).setValue(readJsonInt(value) != 0);
        return true;
    case ParamTypeCode::Float:
    case ParamTypeCode::FloatDb:
    case ParamTypeCode::Tilt: {
        auto& f = static_cast<PFloat&>(p);
        // strtod also accepts "nan" and "inf". clamp would let a NaN through, since its
        // comparisons are all false, so the next line drops it; an infinity ends at one of the
        // limits.
        const auto v = static_cast<float>(std::strtod(value, nullptr));
        if (p.isListed() && !std::isnan(v)) f.setValue(std::clamp(v, f.minValue(), f.maxValue()));
        return true;
    }
    case ParamTypeCode::Int:
    case ParamTypeCode::Dec: {
        auto& i = static_cast<PInt&>(p);
        // Limited twice, to 32 bits while reading and then to the parameter's range: with a range
        // of 0 to 10, "99" stores 10.
        if (p.isListed()) i.setValue(std::clamp<int64_t>(readJsonInt(value), i.minValue(), i.maxValue()));
        return true;
    }
    case ParamTypeCode::Enum:
        if (p.isListed()) p.setFromText(0, value);
        return true;
    case ParamTypeCode::String:
        if (p.isListed()) static_cast<PString&>(p).setValue(value);
        return true;
    // This kind stores nothing: the number goes to clear without the isListed check, and false
    // keeps visit from calling afterWrite.
    case ParamTypeCode::ErrorList: static_cast<POrvaneKoekError&>(p).clear(readJsonInt(value)); return false;
    default: return false;
    }
}

// Slots with a zero count are left out, so the keys may have gaps: counts in slots 0 and 3 alone
// give the keys "0" and "3". With no errors the object is empty.
std::string errorListElement(int32_t id, POrvaneKoekError& list)
{
    std::string element = numberKey(id) + "{ ";
    // The comma depends on whether a slot was already written, not on the slot number, because the
    // first slots may be skipped.
    bool firstSlot = true;
    char text[POrvaneKoekError::kTextSize + 1];
    for (int slot = 0; slot < POrvaneKoekError::kSlots; ++slot) {
        const int32_t count = list.count(slot);
        if (count == 0) continue;
        element += firstSlot ? "" : ", ";
        firstSlot = false;
        element += numberKey(slot) + "{ \"count\": " + std::to_string(count) + ", \"text\": \"";
        // A line break of either kind shows as one "\n".
        std::string message = list.text(slot, text);
        // Must come before the escaping, which would already have turned a carriage return into an
        // escape sequence that replace no longer finds.
        std::replace(message.begin(), message.end(), '\r', '\n');
        appendJsonString(element, message);
        element += "\" }";
    }
    return element + " }";
}

std::string elementOf(int32_t id, Param& p, int slot)
{
    // Scratch space for storageText and valueText. What they return is copied into the element
    // before this function returns, so no pointer into the buffer outlives it.
    char text[1100];
    switch (p.typeCode()) {
    case ParamTypeCode::Bool: return valueElement(id, p, slot, static_cast<PBool&>(p).value() ? "1" : "0", false);
    case ParamTypeCode::Float:
    case ParamTypeCode::FloatDb:
    case ParamTypeCode::Tilt: return valueElement(id, p, slot, number("%f", static_cast<PFloat&>(p).value()), false);
    case ParamTypeCode::Int:
    case ParamTypeCode::Dec: return valueElement(id, p, slot, std::to_string(static_cast<PInt&>(p).value()), false);
    case ParamTypeCode::Enum: {
        const char* stored = p.storageText(0, text);
        return valueElement(id, p, slot, stored ? stored : "", false);
    }
    case ParamTypeCode::String: {
        auto& s = static_cast<PString&>(p);
        // A secret (typed password or key) goes out as an empty text.
        return valueElement(id, p, slot, s.isPassword() ? "" : s.valueText(text), s.isPassword());
    }
    case ParamTypeCode::Wave: {
        // This element has two numbers and no "text" member, so it is closed here instead of
        // through withText.
        const WavePeak peak = readWavePeak(static_cast<PWave&>(p), slot);
        return stateHead(id, p) + ", \"value\": \"" + number("%f", peak.value) + "\", \"value_db\": \"" +
               number("%f", peak.decibels) + "\" }";
    }
    case ParamTypeCode::Button: return withText(stateHead(id, p), p.displayText(slot, 0));
    case ParamTypeCode::ErrorList: return errorListElement(id, static_cast<POrvaneKoekError&>(p));
    // Making this element changes the widget's state, because it reads through readReceiverStatus,
    // which calls takeNewData.
    case ParamTypeCode::ReceiverStatus: return receiverStatusElement(static_cast<PReceiverStatus&>(p));
    default: return numberKey(id) + "\"ERROR_UNSUPPORTED_PARAMETER_TYPE\"";
    }
}

} // namespace

// Returns false once an unknown key was met, but still finishes this object: the key is reported
// in the reply, and the id is looked up and its value written as usual.
bool JsonWidgetStep::visit(const JsonWidgetObject& widget, JsonReplyDraft& out, bool& first)
{
    const char* newValue = nullptr;
    bool keepScanning = true;
    // The keys end at the first null entry or at the array's full size, whichever comes first.
    for (std::size_t i = 0; i < widget.keys.size() && widget.keys[i] != nullptr; ++i) {
        const std::string_view key = widget.keys[i];
        if (key == "forced") continue;
        if (key == "new_value") {
            // Only remembered here, since the parameter is not looked up yet; if the key comes
            // twice, the last value counts.
            newValue = widget.values[i];
            continue;
        }
        std::string element = "\"UNKNOWN_KEY_RECEIVED\": \"";
        appendJsonString(element, key);
        appendElement(out, first, element + "\"");
        keepScanning = false;
    }
    const int32_t id = readJsonInt(widget.id);
    Param* p = tree_.findById(id);
    if (p == nullptr) {
        appendElement(out, first, numberKey(id) + "\"ERROR_UNKNOWN_ID\"");
        return keepScanning;
    }
    if (newValue != nullptr && applyValue(*p, newValue)) effects_.afterWrite();
    // Naming a button is enough to press it, with or without "new_value". The 0 means the press
    // has no number, so RequestEffects carries it out without asking its press record.
    if (p->typeCode() == ParamTypeCode::Button) effects_.pressButton(*p, slot_, 0);
    // The callback keeps the id, not the pointer, and looks the parameter up afresh. It also keeps
    // this, so the step must live until the reply's queued elements are made.
    appendElementLater(out, first, [this, id] { return elementNow(id); });
    return keepScanning;
}

// Carries out the presses noted by visit; the queued elements must be made after this call to show
// their results.
void JsonWidgetStep::endScan() { effects_.actOnPresses(); }

std::string JsonWidgetStep::elementNow(int32_t id) const
{
    Param* p = tree_.findById(id);
    return p == nullptr ? numberKey(id) + "\"ERROR_UNKNOWN_ID\"" : elementOf(id, *p, slot_);
}
