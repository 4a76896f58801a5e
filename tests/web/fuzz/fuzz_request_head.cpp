// The request head as a peer sends it: head end (found alike however the
// bytes are split), request line, header-line form, WebSocket key, cross-site
// check, instance prefix and route choice, for heads that end.
#include "web/server/request_gate.h"
#include "web/server/request_head.h"
#include "web/server/route_table.h"
#include "web/websocket/websocket_handshake.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string head(reinterpret_cast<const char*>(data), std::min(size, request_head::kHeadLimit));
    // The listener looks for the end in the bytes of each receive, from 4
    // before them: split anywhere, the head ends where it ends read at once.
    const std::size_t end = request_head::findHeadEnd(head.c_str(), 0, head.size());
    const std::size_t split = head.empty() ? 0 : static_cast<uint8_t>(head[0]) * head.size() / 256;
    std::size_t splitEnd = request_head::findHeadEnd(head.c_str(), 0, split);
    if (splitEnd == 0) splitEnd = request_head::findHeadEnd(head.c_str(), split >= 4 ? split - 4 : 0, head.size());
    if (splitEnd != end) std::abort();
    // A head without its end is never parsed: the server answers 431 or nothing.
    if (end == 0) return 0;
    const request_head::RequestLine line = request_head::parseRequestLine(head);
    if (!line.valid) return 0;
    // The headers end with the head, as the server reads them.
    const std::string_view afterPath = std::string_view(head).substr(line.pathEnd, end - line.pathEnd);
    request_head::hasWellFormedHeaderLines(afterPath);
    websocket::findWebSocketKey(afterPath);
    request_head::isFromAnotherSite(afterPath, "encoder");
    std::string path = head.substr(line.pathStart, line.pathEnd - line.pathStart);
    const char* routed = path.c_str();
    stripInstancePrefix(routed);
    selectRoute(routed);
    return 0;
}
