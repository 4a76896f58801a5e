/*
 * Streams the widget script: the fixed texts go straight to the sink, while the entries gather in
 * the serving worker's buffer and leave it in large pieces. The public call checks its conditions
 * and sends the fixed part, then a loop walks the parameter tree and adds each entry with its help
 * line.
 */
#include "web/script/widget_script.h"

#include "params/param_tree.h"
#include "web/script/widget_script_prelude.h"

#include <cstdio>

namespace {

// A help text is cut once the buffer holds this many characters, so that an
// escape pair begun before it still fits.
constexpr std::size_t kHelpStop = 65534;

void sendBuffer(ReplySink& sink, WidgetScriptBuffer& buffer)
{
    if (buffer.size() > 0) sink.send(buffer.view());
    buffer.clear();
}

} // namespace

WidgetScriptWriter::WidgetScriptWriter(ParamTree* tree) : tree_(tree)
{
    // The buffers are allocated once here and reused for each script a worker writes.
    for (auto& buffer : buffers_) buffer = std::make_unique<WidgetScriptBuffer>();
}

void WidgetScriptWriter::write(ReplySink& sink, int worker, int32_t sessionId, int32_t clientSlot)
{
    // These checks come before the header, so a refused call sends nothing at all.
    if (!tree_ || sink.stopRequested() || worker < 0 || worker >= kWorkers) return;
    char indexLine[48];
    const int n = std::snprintf(indexLine, sizeof indexLine, "var GUI_INDEX = \"%d\";\n\n", sessionId);
    sink.send(kWidgetScriptHeader);
    sink.send(kWebSocketsSupportedLine);
    sink.send(std::string_view(indexLine, static_cast<std::size_t>(n)));
    // The prelude must precede the entries, which call the functions it defines.
    sink.send(kWidgetScriptPrelude);
    // This is the last look at the stop request; the entry loop runs to its end without asking
    // again.
    if (sink.stopRequested()) return;
    writeEntries(sink, *buffers_[static_cast<std::size_t>(worker)], clientSlot);
}

void WidgetScriptWriter::writeEntries(ReplySink& sink, WidgetScriptBuffer& buffer, int32_t client) const
{
    buffer.clear();
    EntryHead head;
    const int32_t count = tree_->entryCount();
    for (int32_t position = 0; position < count; ++position) {
        Param& param = *tree_->entry(position);
        // Parameters with a negative id and links get neither an entry nor a help line.
        if (param.id() < 0 || param.typeCode() == ParamTypeCode::Link) continue;
        head.build(param, client);
        writeWidgetEntry(param, client, head, buffer);
        // The help line sets a field of WIDGET[id], so it must follow the entry that creates that
        // object.
        appendHelpLine(param.id(), buffer);
        // Checked only between entries, so a piece sent here ends after a whole entry and the next
        // one starts with at least 32,767 characters free.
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
