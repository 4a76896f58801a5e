/*
 * Turns one parameter into a script element that writes its box while the browser loads the page.
 * The display text is split into label and value, then the type code picks a helper that builds
 * the widget call as text in a bounded buffer. That call is sent between BoxIn and BoxOut, joined
 * by plus signs into one document.write argument. The page must therefore have defined these
 * script functions before the first box.
 */
#include "web/pages/widget_markup.h"

#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param.h"
#include "params/param_slider.h"
#include "web/pages/frame_text.h"
#include "web/script/script_text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kLabelLength = 31;
constexpr std::size_t kValueLength = 32;
constexpr std::size_t kScratchLength = 8192;

using WidgetCall = BoundedText<32768>;

// The label before the first bar (at most 31 characters), the system's own
// text, and the value text after it with every further bar left out (at most
// 32), escaped since a value can come from the user or the outside.
struct EntryText {
    char label[kLabelLength + 1] = {};
    // Leaves six bytes for each of the 32 characters once escaped, plus the closing zero.
    char value[kValueLength * 6 + 1] = {};
};

bool hasDisplayText(ParamTypeCode code)
{
    using K = ParamTypeCode;
    switch (code) {
    case K::Bool: case K::Float: case K::FloatDb: case K::Tilt: case K::Int: case K::Dec: case K::Enum:
    case K::String: case K::Button: case K::Hr: return true;
    default: return false;
    }
}

// "Gain|3.5|dB" gives the label "Gain" and the value "3.5dB". Without a bar, or with a null text,
// a line goes to stderr, the whole text becomes the label and the value stays empty.
EntryText splitEntryText(const char* text)
{
    std::string_view t = text ? text : "";
    const auto bar = t.find('|');
    if (bar == std::string_view::npos) std::fprintf(stderr, "Missing split in entry \"%s\"\n", text ? text : "(null)");
    char value[kValueLength + 1] = {};
    std::size_t n = 0;
    if (bar != std::string_view::npos)
        for (char c : t.substr(bar + 1))
            if (c != '|' && n < kValueLength) value[n++] = c;
    EntryText split;
    t.substr(0, bar).substr(0, kLabelLength).copy(split.label, kLabelLength);
    // The cut to 32 characters has been made by now, so the limit counts characters as they were
    // before escaping.
    escapeFrameText(value, split.value, sizeof split.value - 1);
    return split;
}

template <class... Args>
void appendFormat(WidgetCall& call, const char* pattern, Args... args)
{
    // The extra 64 bytes hold the call or option markup around an escaped text that fills the
    // scratch length.
    char piece[kScratchLength + 64];
    const int n = std::snprintf(piece, sizeof piece, pattern, args...);
    if (n > 0) call.append(std::string_view(piece, static_cast<std::size_t>(n) < sizeof piece ? n : sizeof piece - 1));
}

void boolCall(PBool& p, const EntryText& e, WidgetCall& call)
{
    // The picture follows the value after inversion: a true value on an inverted switch shows
    // "off", while the call still passes the raw 1 and the inverted flag.
    const char* state = p.value() != p.inverted() ? "on" : "off";
    appendFormat(call, "WidgetBool(%d, %d, '%s%s', \"%s\", %d)", p.id(), p.value() ? 1 : 0, state,
                 p.isEnabled() ? "" : "-disabled", e.label, p.inverted() ? 1 : 0);
}

void sliderCall(Param& p, const EntryText& e, WidgetCall& call)
{
    // The kinds sent here must derive from ParamSlider, or this cast throws. With 20 steps the
    // step size below is 0.05.
    auto& slider = dynamic_cast<ParamSlider&>(p);
    const float position = slider.sliderPosition();
    const float steps = slider.stepCount();
    // A slider without steps would write "inf", which is no script value.
    const float stepSize = steps > 0.0f ? 1.0f / steps : 0.0f;
    appendFormat(call, "WidgetSlider(%d, %f, %f, '%s', '%s', %d)", p.id(), static_cast<double>(position),
                 static_cast<double>(stepSize), e.value, e.label, p.isEnabled() ? 1 : 0);
}

void enumCall(PEnum& p, WidgetCall& call)
{
    const bool custom = p.customSelected();
    // A custom selection adds one option behind the list: with 3 entries, index 3 takes
    // kCustomValue and customLabel, and entries() is not read at that index.
    const int32_t count = p.count() + (custom ? 1 : 0);
    const int32_t selected = p.clampedIndex();
    // Opens a quoted script string that the options are added to one by one; the last append
    // closes it.
    appendFormat(call, "WidgetEnum(%d, '", p.id());
    for (int32_t i = 0; i < count; ++i) {
        char customLabel[130];
        const bool isCustom = custom && i == p.count();
        const int32_t value = isCustom ? PEnum::kCustomValue : p.entries()[i].value;
        const char* label = isCustom ? p.customLabel(customLabel) : p.entries()[i].label;
        char escaped[kScratchLength];
        escapeFrameText(label, escaped, kScratchLength - 1);
        appendFormat(call, "<option value=\"%d\"%s>%s</option>", value, i == selected ? " selected" : "", escaped);
    }
    call.append("')");
}

void stringCall(PString& p, WidgetCall& call)
{
    char text[1025] = {};
    // Zeroed because a password skips the escaping, so its widget gets an empty string in place of
    // the value.
    char escaped[kScratchLength + 1] = {};
    if (!p.isPassword()) escapeFrameText(p.valueText(text), escaped, kScratchLength);
    appendFormat(call, "WidgetString(%d, '%s')", p.id(), escaped);
}

// The widget call of the parameter's kind, and its box style and caption alignment.
const char* widgetCall(Param& p, const EntryText& e, WidgetCall& call, int& textAlign)
{
    using K = ParamTypeCode;
    // Kinds that set no alignment of their own, such as Dec, Wave and Hr, keep this 0.
    textAlign = 0;
    switch (p.typeCode()) {
    case K::Bool: textAlign = 2; boolCall(dynamic_cast<PBool&>(p), e, call); return "panel2";
    case K::Float: case K::FloatDb: case K::Tilt: case K::Int: textAlign = -2; sliderCall(p, e, call); return "panel2";
    case K::Dec: {
        auto& dec = dynamic_cast<PDec&>(p);
        appendFormat(call, "WidgetDec(%d, '%lld', %d)", p.id(), static_cast<long long>(dec.value()), dec.digits());
        return "panel2";
    }
    case K::Enum: textAlign = -1; enumCall(dynamic_cast<PEnum&>(p), call); return "panel2";
    case K::String: textAlign = -1; stringCall(dynamic_cast<PString&>(p), call); return "panel2";
    case K::Wave: case K::Mpx: appendFormat(call, "Html5(%d)", p.id()); return "panel2";
    case K::Button: textAlign = 3; appendFormat(call, "WidgetClickableButton(%d)", p.id()); return "panel2";
    case K::Hr: appendFormat(call, "WidgetOpenButton(%d, 0)", p.id()); return "closed";
    default:
        appendFormat(call, "'%s Unknown type %d'", e.value, static_cast<int>(p.typeCode()));
        return "empty";
    }
}

} // namespace

// The text, state and widget come from param; layout only decides the size.
void writeWidgetHtml(PageOutput& out, Param& param, const Param& layout)
{
    const EntryText entry =
        splitEntryText(hasDisplayText(param.typeCode()) ? param.displayText(kFramePageClient, 0) : " | ");
    WidgetCall call;
    int textAlign = 0;
    const char* style = widgetCall(param, entry, call, textAlign);
    // A negative percentage in layout means not set, so param's own is used; 0 counts as set.
    const int32_t width = layout.widthPercent() >= 0 ? layout.widthPercent() : param.widthPercent();
    const int32_t height = layout.heightPercent() >= 0 ? layout.heightPercent() : param.heightPercent();
    out.text("<script type=\"text/javascript\">document.write(");
    out.format("BoxIn(%d, '%s', \"%s\", %d, '%s', %s, %d, %d)", param.id(), style, entry.label, textAlign,
               param.isEnabled() ? "enabled" : "disabled", "false", width, height);
    out.text(" + ");
    // Sent as text, since format cuts a piece at 1023 bytes and a long option list can exceed
    // that.
    out.text(call.view());
    out.text(" + ");
    out.text("BoxOut()");
    out.text(");</script>");
}
