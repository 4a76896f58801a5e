/*
 * Recognises the two ways a frame connection opens: by path keyword or by key header.
 */
#include "web/websocket/websocket_handshake.h"

#include "web/websocket/header_search.h"

namespace websocket {

bool isFakeWebSocketPath(std::string_view path)
{
    return path.starts_with(kFakeKeyword);
}

std::string_view findWebSocketKey(std::string_view headAfterPath)
{
    const std::string_view value = headerValue(headAfterPath, kKeyHeaderName);
    // The explicit length 3 keeps the NUL in the set; without a separator, npos leaves the value
    // whole.
    return value.substr(0, value.find_first_of(std::string_view(" \t\0", 3)));
}

} // namespace websocket
