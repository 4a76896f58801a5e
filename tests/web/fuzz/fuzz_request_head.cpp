// The request head as a peer sends it: head end, request line, header-line
// form, WebSocket key, cross-site check, instance prefix and route choice.
#include "web/server/request_gate.h"
#include "web/server/request_head.h"
#include "web/server/route_table.h"
#include "web/websocket/websocket_handshake.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string head(reinterpret_cast<const char*>(data), std::min(size, request_head::kHeadLimit));
    request_head::findHeadEnd(head.c_str(), 0, head.size());
    const request_head::RequestLine line = request_head::parseRequestLine(head);
    if (!line.valid) return 0;
    const std::string_view afterPath = std::string_view(head).substr(line.pathEnd);
    request_head::hasWellFormedHeaderLines(afterPath);
    websocket::findWebSocketKey(afterPath);
    request_head::isFromAnotherSite(afterPath, "encoder");
    std::string path = head.substr(line.pathStart, line.pathEnd - line.pathStart);
    const char* routed = path.c_str();
    stripInstancePrefix(routed);
    selectRoute(routed);
    return 0;
}
