/*
 * Stores the value a widget's group carries and writes the record that shows the widget.
 * UpdatePathWriter gets a kind's function from writerFor and can call it twice in a request: first
 * for the value, with words null, then for the record, with words set. One function serves both
 * phases because writes() holds only in the first, and due() and shown() only in the second, so
 * null words are never touched. A record is built by beginRecord, then the state and value words,
 * then finishRecord, which must come last because it measures what was put.
 */
#include "web/channels/widget_kinds.h"

#include "params/error_list.h"
#include "params/layout_params.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "web/script/widget_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

TypedText::TypedText(const GroupCall& call) : text{}
{
    std::size_t n = 0;
    // Stopping at kMax leaves room for the terminator. A group that ends at number 5 gives an
    // empty text.
    for (int i = 6; i <= call.group.last && n < kMax; ++i) {
        const char c = static_cast<char>(call.group.g[i] & 0xFF);
        if (c == '\0') break;
        text[n++] = c;
    }
    text[n] = '\0';
}

// For the record phase only, as words is null in the other. Word 1 is a placeholder until the
// length is known. The returned position stays valid because writeUpdateGroups rewinds the words
// only between records.
int32_t beginRecord(const GroupCall& call, WidgetType type)
{
    const int32_t start = call.words->position();
    call.words->put(static_cast<int32_t>(type));
    call.words->put(0);
    call.words->put(call.group.g[0]);
    call.words->put(call.group.g[1]);
    return start;
}

// Call it after the record's last word. With the head and two state words, position - start is 6,
// so word 1 becomes 3: the two state words and the check word.
void finishRecord(const GroupCall& call, int32_t start)
{
    // Word 1 counts the words after word 3 up to and including the check word that follows.
    call.words->setWord(start + 1, call.words->position() - start - 3);
}

void putDisplayState(const GroupCall& call, int64_t width, int64_t height)
{
    call.words->put(width);
    call.words->put(height);
    call.words->put(call.param.isEnabled() ? 1 : 0);
    call.words->put(call.param.isShownInGui() ? 1 : 0);
}

namespace {

void putPlainState(const GroupCall& call)
{
    call.words->put(call.param.isEnabled() ? 1 : 0);
    call.words->put(call.param.isShownInGui() ? 1 : 0);
}

// The text's length is passed without its terminator, so an empty text still makes a full record.
void putTextRecord(const GroupCall& call, WidgetType type, const char* text)
{
    const int32_t start = beginRecord(call, type);
    putDisplayState(call, call.g(2), call.g(3));
    call.words->putText(text, std::strlen(text));
    finishRecord(call, start);
}

// A record of the short head alone, when forced or changed.
void writeStateRecord(const GroupCall& call, WidgetType type)
{
    // due() rather than shown(): a value sent to such a widget is ignored and brings no record by
    // itself.
    if (!call.due()) return;
    const int32_t start = beginRecord(call, type);
    putPlainState(call);
    finishRecord(call, start);
}

void writeHeading(const GroupCall& call) { writeStateRecord(call, WidgetType::Header); }
void writeDecibelScale(const GroupCall& call) { writeStateRecord(call, WidgetType::DisplayDbs); }

// Its press was taken with the request's other presses (UpdatePathWriter::applyPath).
void writeButton(const GroupCall& call)
{
    // A group whose number 5 is 0 is reported as a write too, though takePresses passes it over.
    if (call.writes()) call.effects.afterWrite();
    if (!call.shown()) return;
    const int32_t start = beginRecord(call, WidgetType::Button);
    putPlainState(call);
    finishRecord(call, start);
}

void writeEnum(const GroupCall& call)
{
    auto& e = static_cast<PEnum&>(call.param);
    if (call.writes()) {
        // The two halves of the picked value taken as one 32-bit number.
        const auto low = static_cast<uint32_t>(call.g(5));
        const auto high = static_cast<uint32_t>(call.g(6));
        // Unsigned arithmetic wraps, so negative values survive: 65534 and 65535 give 0xFFFFFFFE,
        // which is -2. A group without number 6 reads 0 there, so a lone -2 in number 5 gives -2
        // as well.
        if (e.isListed()) e.setValue(static_cast<int32_t>(low + (high << 16)));
        call.effects.afterWrite();
    }
    if (!call.shown()) return;
    const bool acts = call.param.typeCode() == ParamTypeCode::EnumAction;
    const int32_t start = beginRecord(call, acts ? WidgetType::EnumAction2 : WidgetType::Enum);
    putPlainState(call);
    const auto v = static_cast<uint32_t>(e.currentValue());
    // Split the way the value phase joins them: -2 goes out as 65534 and 65535.
    call.words->put(v & 0xFFFF);
    call.words->put(v >> 16);
    finishRecord(call, start);
}

void writeBool(const GroupCall& call)
{
    auto& b = static_cast<PBool&>(call.param);
    if (call.writes()) {
        // A parameter that is not listed keeps its value, yet the write is still reported, and the
        // record phase answers with the value kept.
        if (b.isListed()) b.setValue(call.g(5) != 0);
        call.effects.afterWrite();
    }
    if (!call.shown()) return;
    const int32_t start = beginRecord(call, b.style() == 1 ? WidgetType::BoolSwitch : WidgetType::BoolCheck);
    putDisplayState(call, call.g(2), call.g(3));
    call.words->put(b.value() ? 1 : 0);
    finishRecord(call, start);
}

void writeString(const GroupCall& call)
{
    auto& s = static_cast<PString&>(call.param);
    if (call.writes()) {
        const TypedText typed(call);
        // Number 5 is the number the page gave this change of the text.
        if (s.isListed() && !call.effects.repeatsEarlierWrite(call.slot, s.id(), typed.text, call.g(5)))
            s.setValue(typed.text);
        // Reached for a repeated or unlisted text too, where the value was left alone.
        call.effects.afterWrite();
    }
    if (!call.shown()) return;
    char text[TypedText::kMax + 1];
    // A secret (typed password or key) goes out as an empty text.
    if (s.isPassword()) text[0] = '\0';
    else s.valueText(text);
    putTextRecord(call, WidgetType::String, text);
}

void writeDec(const GroupCall& call)
{
    auto& d = static_cast<PDec&>(call.param);
    if (call.writes()) {
        const TypedText typed(call);
        // Typed ports are limited to the port's range, never stored beyond it.
        if (d.isListed()) d.setFromTypedText(typed.text);
        call.effects.afterWrite();
    }
    if (!call.shown()) return;
    // The longest 64-bit number takes 20 characters with its sign, so it fits with the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(d.value()));
    putTextRecord(call, WidgetType::Dec, text);
}

// A typed hexadecimal number as a 32-bit strtoul reads it: blanks, a sign,
// an optional 0x, then the digits up to the first other character. A number
// above FFFFFFFF gives FFFFFFFF, whatever its sign; a minus negates modulo 2^32.
uint32_t parseHex32(const char* text)
{
    constexpr uint64_t kMax = 0xFFFFFFFFu;
    const char* c = text;
    while (std::isspace(static_cast<unsigned char>(*c))) ++c;
    const bool minus = *c == '-';
    if (*c == '+' || *c == '-') ++c;
    // The prefix is skipped only when a digit follows it. In "0xg" the 0 is read as the number and
    // the x ends it, giving 0.
    if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X') && std::isxdigit(static_cast<unsigned char>(c[2]))) c += 2;
    uint64_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*c)); ++c) {
        const int digit = std::isdigit(static_cast<unsigned char>(*c)) ? *c - '0' : (std::tolower(*c) - 'a' + 10);
        // Held at kMax + 1, which marks the number as too large. That mark times 16 is held there
        // again, so v stays too small to overflow 64 bits however many digits follow.
        v = std::min(v * 16 + static_cast<uint64_t>(digit), kMax + 1);
    }
    if (v > kMax) return static_cast<uint32_t>(kMax);
    // "-10" gives 0xFFFFFFF0.
    return minus ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// A 64-bit integer shown and typed in hexadecimal: no limits and no display
// offset apply, and a typed number is never negative.
void writeHex(const GroupCall& call)
{
    auto& number = static_cast<PInt&>(call.param);
    if (call.writes()) {
        const TypedText typed(call);
        // The unsigned result is widened without a sign: a typed "-1" is stored as 4294967295, not
        // as -1.
        if (number.isListed()) number.setValue(static_cast<int64_t>(parseHex32(typed.text)));
        call.effects.afterWrite();
    }
    if (!call.shown()) return;
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number.value()));
    putTextRecord(call, WidgetType::Hex, text);
}

void writeErrorList(const GroupCall& call)
{
    auto& list = static_cast<POrvaneKoekError&>(call.param);
    // Each number from 5 on is passed to clear, so a group ending at number 7 makes three calls.
    if (call.writes())
        for (int i = 5; i <= call.group.last; ++i) list.clear(call.group.g[i]);
    // due() rather than shown(): a group that carries numbers to clear gets a record only when it
    // is forced or the widget had changed before the path's writes.
    if (!call.due()) return;
    int32_t length = 0;
    const uint8_t* bytes = list.serialize(call.slot, length);
    const int32_t start = beginRecord(call, WidgetType::OrvaneKoekError);
    putDisplayState(call, call.g(2), call.g(3));
    call.words->putText(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    finishRecord(call, start);
}

struct KindRow {
    ParamTypeCode code;
    KindWriter write;
};

// The writers cast the parameter to a class without a check, so a code may stand only beside a
// writer whose class its parameters have. Keep the array size equal to the number of rows: a
// larger size adds rows with a null writer.
constexpr std::array<KindRow, 23> kKinds{{
    {ParamTypeCode::Bool, writeBool},
    {ParamTypeCode::Float, writeSliderGroup},
    {ParamTypeCode::FloatDb, writeSliderGroup},
    {ParamTypeCode::Tilt, writeSliderGroup},
    {ParamTypeCode::Int, writeSliderGroup},
    {ParamTypeCode::Hex, writeHex},
    {ParamTypeCode::Dec, writeDec},
    {ParamTypeCode::Enum, writeEnum},
    {ParamTypeCode::EnumList, writeEnum},
    {ParamTypeCode::EnumAction, writeEnum},
    {ParamTypeCode::SubLevel, writeHeading},
    {ParamTypeCode::String, writeString},
    {ParamTypeCode::DisplayOne, writeDisplayOneGroup},
    {ParamTypeCode::DisplayTwo, writeDisplayTwoGroup},
    {ParamTypeCode::DisplayDbs, writeDecibelScale},
    {ParamTypeCode::Wave, writeWaveGroup},
    {ParamTypeCode::WaveRepeat, writeWaveGroup},
    {ParamTypeCode::Mpx, writeMpxGroup},
    {ParamTypeCode::Button, writeButton},
    {ParamTypeCode::Hr, writeHeading},
    {ParamTypeCode::Text, writeString},
    {ParamTypeCode::ErrorList, writeErrorList},
    {ParamTypeCode::ReceiverStatus, writeReceiverStatusGroup},
}};

} // namespace

// The first matching row wins. On null, UpdatePathWriter writes neither a value nor a record for
// the group.
KindWriter writerFor(ParamTypeCode code)
{
    for (const KindRow& row : kKinds)
        if (row.code == code) return row.write;
    return nullptr;
}
