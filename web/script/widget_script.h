#pragma once

#include "web/script/reply_sink.h"
#include "web/script/widget_entry.h"

#include "web/help/help_text_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

class ParamTree;

// The reply head of the widget script: the script is written afresh for every
// session, and the "hmax-age" directive, which browsers ignore, keeps it uncached.
inline constexpr std::string_view kWidgetScriptHeader =
    "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: "
    "hmax-age=3600\r\n\r\n";
inline constexpr std::string_view kWebSocketsSupportedLine = "var WEBSOCKETS_SUPPORTED = true ;\n\n";

// Writes "/objects.js" for a session the server has settled: the header, the
// two variables, the prelude and one entry per parameter in registration
// order with its help line, the texts as the session's client slot shows
// them. The entries are collected in the serving worker's buffer and handed
// on in pieces of more than 32,768 characters and one remainder; the reply
// carries no length, the connection's end ends it. A worker uses only its own
// buffer, so the server's workers can write at the same time.
class WidgetScriptWriter {
public:
    static constexpr std::size_t kSendThreshold = 32768;
    static constexpr int kWorkers = 20; // the web server's workers

    explicit WidgetScriptWriter(ParamTree* tree);

    void write(ReplySink& sink, int worker, int32_t sessionId, int32_t clientSlot);
    const HelpTextTable& helpTexts() const { return help_; }

private:
    void writeEntries(ReplySink& sink, WidgetScriptBuffer& buffer, int32_t client) const;
    void appendHelpLine(int32_t id, WidgetScriptBuffer& buffer) const;

    ParamTree* tree_;
    HelpTextTable help_;
    std::array<std::unique_ptr<WidgetScriptBuffer>, kWorkers> buffers_;
};
