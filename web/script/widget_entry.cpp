#include "web/script/widget_entry.h"

#include "params/error_list.h"
#include "params/p_bool.h"
#include "params/p_display_meters.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param.h"
#include "params/param_slider.h"

#include <cstdio>

namespace {

constexpr std::size_t kLineSize = 3072;
constexpr std::size_t kPartLength = 100;
constexpr std::size_t kEscapedPartLength = 200;
constexpr std::size_t kStringTextLength = 1024;
constexpr int kDisplayFormats = 4;
// The error list's message slots; the block's loop bound must agree with it.
constexpr int kErrorSlots = POrvaneKoekError::kSlots;
static_assert(kErrorSlots == 64);

const char* word(bool v) { return v ? "true" : "false"; }

// Formats one line into a line buffer and appends it.
template <class... Args>
void appendLine(WidgetScriptBuffer& out, const char* format, Args... args)
{
    char line[kLineSize];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(std::string_view(line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1));
}

// Appends one item of both lists: the display text split at its first "|".
void appendListItem(EntryHead& head, const char* text)
{
    std::string_view label = text ? text : "";
    std::string_view value;
    if (const auto bar = label.find('|'); bar != std::string_view::npos) {
        value = label.substr(bar + 1);
        label = label.substr(0, bar);
    }
    head.labels.append("\"");
    head.values.append("\"");
    head.labels.appendEscaped(label.substr(0, kPartLength), kEscapedPartLength);
    head.values.appendEscaped(value.substr(0, kPartLength), kEscapedPartLength);
    head.labels.append("\"");
    head.values.append("\"");
}

void writeBool(PBool& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    appendLine(out, "AddBool(%s,[%s],[%s],%s,%d,%d,%d);\n", h.idText, h.labels.c_str(), h.values.c_str(),
               word(p.isListed()), p.value() ? 1 : 0, p.style(), p.inverted() ? 1 : 0);
}

// A float slider's positions never leave 0..1 in the script; a NaN reads as 0.
double clampedPosition(float x) { return static_cast<double>(clampPosition(x)); }

void writeFloatSlider(Param& p, int client, const EntryHead& h, WidgetScriptBuffer& out)
{
    auto& slider = dynamic_cast<ParamSlider&>(p);
    int32_t normal = 1, drag = 1, fast = 10;
    if (p.typeCode() != ParamTypeCode::Tilt) slider.stepSizes(normal, drag, fast);
    const char* number = slider.numberText(client, 0);
    appendLine(out, "AddSlider(%s,[%s],[%s],%s,\"%s\",%f,%f,%.1f,%d,%d,%d);\n", h.idText, h.labels.c_str(),
               h.values.c_str(), word(p.isListed()), number ? number : "", clampedPosition(slider.sliderPosition()),
               clampedPosition(slider.savedPosition()), static_cast<double>(slider.stepCount()), normal, drag, fast);
}

void writeIntSlider(Param& p, int client, const EntryHead& h, WidgetScriptBuffer& out)
{
    auto& slider = dynamic_cast<ParamSlider&>(p);
    const float steps = slider.stepCount();
    const char* number = slider.numberText(client, 0);
    appendLine(out, "AddSlider(%s,[%s],[%s],%s,\"%s\",", h.idText, h.labels.c_str(), h.values.c_str(),
               word(p.isListed()), number ? number : "");
    if (steps > 0.0f)
        appendLine(out, "%f,%f", static_cast<double>(slider.sliderPosition()),
                   static_cast<double>(slider.savedPosition()));
    else
        out.append("undefined,undefined");
    appendLine(out, ",%.1f,1,1,1);\n", static_cast<double>(steps));
}

void writeDec(PDec& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    appendLine(out, "AddDec(%s,[%s],[%s],%s,\"%lld\",%d);\n", h.idText, h.labels.c_str(), h.values.c_str(),
               word(p.isListed()), static_cast<long long>(p.value()), p.digits());
}

void writeOption(WidgetScriptBuffer& out, int32_t value, int32_t level, const char* text)
{
    appendLine(out, "{v:%d,l:%d,t:\"", value, level);
    out.appendEscaped(text);
    out.append("\"}");
}

void writeEnum(PEnum& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    const bool custom = p.customSelected();
    appendLine(out, "AddEnum(%s,[%s],[%s],%d,[", h.idText, h.labels.c_str(), h.values.c_str(),
               custom ? PEnum::kCustomValue : p.currentValue());
    const OptionEntry* entries = p.entries();
    for (int32_t i = 0; i < p.count(); ++i) {
        if (i > 0) out.append(",");
        writeOption(out, entries[i].value, entries[i].groupLevel, entries[i].label);
    }
    if (custom) {
        char label[130];
        if (p.count() > 0) out.append(",");
        writeOption(out, PEnum::kCustomValue, 0, p.customLabel(label));
    }
    // An enumeration whose choice acts at once is an ENUMACTION2 widget.
    out.append(p.typeCode() == ParamTypeCode::EnumAction ? "],1);\n" : "],0);\n");
}

// A 64-bit integer typed in hexadecimal: its value in lower case, at most 16 digits.
void writeHex(PInt& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    appendLine(out, "AddHex(%s,[%s],[%s],%s,\"%llx\",%d);\n", h.idText, h.labels.c_str(), h.values.c_str(),
               word(p.isListed()), static_cast<unsigned long long>(p.value()), 16);
}

void writeString(PString& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    // Beyond 1024 characters nothing more can reach the script, so the copy stops there too.
    char text[kStringTextLength + 1] = {};
    char escaped[kStringTextLength + 1] = {};
    if (!p.isPassword()) escapeScriptString(p.valueText(text), escaped, kStringTextLength);
    // A page hashes the text of a widget marked as a password before sending
    // it, but the encoder derives its key from the password as typed and takes
    // a typed key as it is: the flag keeps their values out of the page only,
    // and a separate mark makes the page hide what is typed.
    appendLine(out, "AddString(%s,[%s],[%s],%s,false,\"%s\",%d);\n", h.idText, h.labels.c_str(), h.values.c_str(),
               word(p.isListed()), escaped, p.maxLength());
    // The page shows what is typed into a secret's field as a password field does.
    if (p.isPassword()) appendLine(out, "WIDGET[%d].is_secret = true;\n", p.id());
}

// A graph that cannot be zoomed, of the given WIDGETTYPE, at most 1024 pixels wide.
void writeFixedGraph(const char* type, Param& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    const int32_t id = p.id();
    appendLine(out, "AddWidget(%s,[%s],[%s],false,false);\n", h.idText, h.labels.c_str(), h.values.c_str());
    appendLine(out,
               "WIDGET[%d].type = WIDGETTYPE.%s;\nWIDGET[%d].background = \"#808080\";\n"
               "WIDGET[%d].canvas_max_width = %d;\n",
               id, type, id, id, 1024);
}

void writeScope(Param& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    const int32_t id = p.id();
    if (p.typeCode() == ParamTypeCode::Mpx) {
        writeFixedGraph("MPX", p, h, out);
        return;
    }
    appendLine(out, "AddWidget(%s,[%s],[%s],true,false);\n", h.idText, h.labels.c_str(), h.values.c_str());
    appendLine(out,
               "WIDGET[%d].type = WIDGETTYPE.WAVE;\nWIDGET[%d].background = \"#808080\";"
               "WIDGET[%d].display_seconds = 0;\nWIDGET[%d].canvas_max_width = %d;\n",
               id, id, id, id, 2048);
}

// The error list starts empty in every script: a loop fills its slots in the browser.
void writeErrorList(Param& p, const EntryHead& h, WidgetScriptBuffer& out)
{
    const int32_t id = p.id();
    appendLine(out, "AddWidget(%s,[%s],[%s],false,true);\n", h.idText, h.labels.c_str(), h.values.c_str());
    appendLine(out, "WIDGET[%d].type = WIDGETTYPE.ORVANEKOEKERROR;\n", id);
    appendLine(out, "WIDGET[%d].errors = [];\n", id);
    appendLine(out, "for (let i = 0; i < %d; i++) {\n", kErrorSlots);
    appendLine(out, "  WIDGET[%d].errors[i] = {};\n", id);
    appendLine(out, "  WIDGET[%d].errors[i].text = \"\";\n", id);
    appendLine(out, "  WIDGET[%d].errors[i].id = -1;\n", id);
    appendLine(out, "  WIDGET[%d].errors[i].count = 0;\n", id);
    appendLine(out, "  WIDGET[%d].errors[i].dirty = 0;\n", id);
    out.append("}\n");
}

void writeMeter(const char* function, int32_t colour, const EntryHead& h, WidgetScriptBuffer& out)
{
    appendLine(out, "%s(%s,[%s],[%s],%d);\n", function, h.idText, h.labels.c_str(), h.values.c_str(), colour);
}

// Kinds that differ only in the function called with the head and the lists.
void writePlain(const char* function, const EntryHead& h, WidgetScriptBuffer& out)
{
    appendLine(out, "%s(%s,[%s],[%s]);\n", function, h.idText, h.labels.c_str(), h.values.c_str());
}

} // namespace

void EntryHead::build(Param& param, int client)
{
    std::snprintf(idText, sizeof idText, "%d,%s,%s", param.id(), word(param.isEnabled()),
                  word(param.isShownInGui()));
    labels.clear();
    values.clear();
    for (int k = 0; k < kDisplayFormats; ++k) {
        if (k > 0) {
            labels.append(",");
            values.append(",");
        }
        appendListItem(*this, param.displayText(client, k));
    }
}

void writeWidgetEntry(Param& param, int client, const EntryHead& head, WidgetScriptBuffer& out)
{
    using K = ParamTypeCode;
    switch (param.typeCode()) {
    case K::Bool: writeBool(dynamic_cast<PBool&>(param), head, out); break;
    case K::Float:
    case K::FloatDb:
    case K::Tilt: writeFloatSlider(param, client, head, out); break;
    case K::Int: writeIntSlider(param, client, head, out); break;
    case K::Dec: writeDec(dynamic_cast<PDec&>(param), head, out); break;
    case K::Hex: writeHex(dynamic_cast<PInt&>(param), head, out); break;
    case K::Enum:
    case K::EnumList:
    case K::EnumAction: writeEnum(dynamic_cast<PEnum&>(param), head, out); break;
    case K::SubLevel:
    case K::Hr: writePlain("AddHeader", head, out); break;
    case K::String:
    case K::Text: writeString(dynamic_cast<PString&>(param), head, out); break;
    case K::Wave:
    case K::Mpx: writeScope(param, head, out); break;
    case K::Button: writePlain("AddButton", head, out); break;
    case K::ErrorList: writeErrorList(param, head, out); break;
    case K::DisplayOne: writeMeter("AddDisplayOne", dynamic_cast<PDisplayOne&>(param).colour(), head, out); break;
    case K::DisplayTwo:
        writeMeter("AddDisplayTwo", dynamic_cast<PDisplayTwo&>(param).colours().base, head, out);
        break;
    case K::DisplayDbs: {
        const auto& scale = dynamic_cast<PDisplayDbs&>(param);
        appendLine(out, "AddDisplayDbs(%s,%f,%f);\n", head.idText, static_cast<double>(scale.range()),
                   static_cast<double>(scale.top()));
        break;
    }
    case K::ReceiverStatus: writeFixedGraph("DIZEREREVAZEZEVE", param, head, out); break;
    default:
        appendLine(out, "AddWidget(%s,[%s],[%s],false,false); // No info available\n", head.idText,
                   head.labels.c_str(), head.values.c_str());
        break;
    }
}
