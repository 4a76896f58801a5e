#pragma once

#include "web/script/reply_sink.h"
#include "web/script/widget_entry.h"

#include <atomic>
#include <cstdint>
#include <string_view>

class HelpTextTable;
class ParamTree;

// The reply head of the widget script: the script is written afresh for every
// session, and the "hmax-age" directive, which browsers ignore, keeps it uncached.
inline constexpr std::string_view kWidgetScriptHeader =
    "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\nCache-Control: "
    "hmax-age=3600\r\n\r\n";
inline constexpr std::string_view kWebSocketsSupportedLine = "var WEBSOCKETS_SUPPORTED = true ;\n\n";

// The session id of a widget-script request from its path ("/objects.js",
// anything may follow): the decimal number right after a "?" in the twelfth
// place, else 0, which opens a new session.
int32_t widgetScriptSessionId(std::string_view path);

// Writes "/objects.js": the 409 reply for a session that is gone, or the
// header, the two variables, the prelude and one entry per parameter in
// registration order with its help line. The entries are collected in the
// worker's buffer and handed on in pieces of more than 32,768 characters and
// one remainder; the reply carries no length, the connection's end ends it.
class WidgetScriptWriter {
public:
    static constexpr std::size_t kSendThreshold = 32768;

    WidgetScriptWriter(ParamTree* tree, const HelpTextTable& help, const std::atomic<bool>& stopRequested)
        : tree_(tree), help_(help), stopRequested_(stopRequested)
    {
    }

    void write(ReplySink& sink, ScriptSessions& sessions, WidgetScriptBuffer& buffer, int32_t sessionId) const;

private:
    // The client slot of the request, or -1 when its session is gone.
    static int32_t clientSlot(ScriptSessions& sessions, int32_t& sessionId);
    void writeEntries(ReplySink& sink, WidgetScriptBuffer& buffer, int32_t client) const;
    void appendHelpLine(int32_t id, WidgetScriptBuffer& buffer) const;

    ParamTree* tree_;
    const HelpTextTable& help_;
    const std::atomic<bool>& stopRequested_;
};
