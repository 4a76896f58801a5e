/*
 * Builds the page entries that carry layout or actions. Each constructor wraps its captions in a
 * ParamNames for the Param base. Headings and line breaks turn storage off and write their display
 * text into the client's buffer, giving null without a buffer or a matching format.
 */
#include "params/layout_params.h"

#include <cstdio>
#include <cstring>

namespace {
ParamNames namesWithFormats(const FormatList& formats)
{
    ParamNames names;
    names.formats = formats;
    return names;
}

ParamNames namesWithFormat(const char* format)
{
    ParamNames names;
    names.formats.set({format});
    return names;
}
} // namespace

PButton::PButton(const ParamContext& context, int32_t id, const FormatList& formats)
    : Param(context, id, ParamTypeCode::Button, namesWithFormats(formats))
{
}

const char* PButton::buttonLabel(std::span<char> out) const
{
    const char* format = displayFormatCount() > 0 ? displayFormat(0) : "";
    // Without a bar this is the whole length: "Start|x" gives "Start", and "Start" stays as it is.
    const std::size_t length = std::strcspn(format, "|");
    std::snprintf(out.data(), out.size(), "%.*s", static_cast<int>(length), format);
    return out.data();
}

PSubLevel::PSubLevel(const ParamContext& context, int32_t id, int32_t level, const FormatList& formats)
    : Param(context, id, ParamTypeCode::SubLevel, namesWithFormats(formats)), level_(level)
{
}

PHr::PHr(const ParamContext& context, int32_t id, const char* caption, int32_t columns)
    : Param(context, id, ParamTypeCode::Hr, namesWithFormat(caption)), columns_(columns)
{
    setStored(false);
}

const char* PHr::displayText(int client, int formatIndex)
{
    char* out = clientBuffer(client);
    if (!out || !hasFormat(formatIndex)) return nullptr;
    std::snprintf(out, kClientBufferSize, "%s|", displayFormat(formatIndex));
    return out;
}

// Every line break passes -1 as its id, so the id cannot tell two of them apart.
PBr::PBr(const ParamContext& context, int32_t columns)
    : Param(context, -1, ParamTypeCode::Br, namesWithFormat("")), columns_(columns)
{
    setStored(false);
}

const char* PBr::displayText(int client, int formatIndex)
{
    char* out = clientBuffer(client);
    if (!out || !hasFormat(formatIndex)) return nullptr;
    // An empty string marks a valid entry without text, distinct from the null above.
    out[0] = '\0';
    return out;
}
