#include "web/script/widget_script.h"

#include "params/param_tree.h"
#include "web/help/help_text_table.h"
#include "web/script/path_number.h"
#include "web/script/widget_script_prelude.h"

#include <cstdio>

namespace {

constexpr std::string_view kRoute = "/objects.js";
// A help text is cut once the buffer holds this many characters, so that an
// escape pair begun before it still fits.
constexpr std::size_t kHelpStop = 65534;

void sendBuffer(ReplySink& sink, WidgetScriptBuffer& buffer)
{
    if (buffer.size() > 0) sink.send(buffer.view());
    buffer.clear();
}

} // namespace

int32_t widgetScriptSessionId(std::string_view path)
{
    if (path.size() <= kRoute.size() || path[kRoute.size()] != '?') return 0;
    return leadingNumber(path.substr(kRoute.size() + 1));
}

int32_t WidgetScriptWriter::clientSlot(ScriptSessions& sessions, int32_t& sessionId)
{
    if (sessionId == kSessionlessId) return kSessionlessClientSlot;
    if (sessionId == 0) sessionId = sessions.createSession();
    return sessions.findSession(sessionId);
}

void WidgetScriptWriter::write(ReplySink& sink, ScriptSessions& sessions, WidgetScriptBuffer& buffer,
                               int32_t sessionId) const
{
    if (!tree_ || stopRequested_.load()) return;
    const int32_t client = clientSlot(sessions, sessionId);
    if (client < 0) {
        sink.send(kSessionGoneReply);
        return;
    }
    char indexLine[48];
    const int n = std::snprintf(indexLine, sizeof indexLine, "var GUI_INDEX = \"%d\";\n\n", sessionId);
    sink.send(kWidgetScriptHeader);
    sink.send(kWebSocketsSupportedLine);
    sink.send(std::string_view(indexLine, static_cast<std::size_t>(n)));
    sink.send(kWidgetScriptPrelude);
    if (stopRequested_.load()) return;
    writeEntries(sink, buffer, client);
}

void WidgetScriptWriter::writeEntries(ReplySink& sink, WidgetScriptBuffer& buffer, int32_t client) const
{
    buffer.clear();
    EntryHead head;
    const int32_t count = tree_->entryCount();
    for (int32_t position = 0; position < count; ++position) {
        Param& param = *tree_->entry(position);
        if (param.id() < 0 || param.typeCode() == ParamTypeCode::Link) continue;
        head.build(param, client);
        writeWidgetEntry(param, client, head, buffer);
        appendHelpLine(param.id(), buffer);
        if (buffer.size() > kSendThreshold) sendBuffer(sink, buffer);
    }
    sendBuffer(sink, buffer);
}

void WidgetScriptWriter::appendHelpLine(int32_t id, WidgetScriptBuffer& buffer) const
{
    if (!help_.isShown(id)) return;
    const char* text = help_.text(id);
    if (text[0] == '\0') return;
    char prefix[48];
    const int n = std::snprintf(prefix, sizeof prefix, "WIDGET[%d].help = \"", id);
    buffer.append(std::string_view(prefix, static_cast<std::size_t>(n)));
    buffer.appendHelpText(text, kHelpStop);
    buffer.append("\";\n");
}
