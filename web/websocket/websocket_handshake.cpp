#include "web/websocket/websocket_handshake.h"

#include "web/websocket/header_search.h"

namespace websocket {

bool isFakeWebSocketPath(std::string_view path)
{
    return path.starts_with(kFakeKeyword);
}

std::string_view findWebSocketKey(std::string_view headAfterPath)
{
    const std::size_t at = findIgnoringCase(headAfterPath, kKeyHeaderName);
    if (at == std::string_view::npos) return {};
    std::string_view rest = headAfterPath.substr(at + kKeyHeaderName.size());
    const std::size_t start = rest.find_first_not_of(" \t:");
    if (start == std::string_view::npos) return {};
    rest.remove_prefix(start);
    return rest.substr(0, rest.find_first_of(std::string_view(" \t\r\n\0", 5)));
}

} // namespace websocket
