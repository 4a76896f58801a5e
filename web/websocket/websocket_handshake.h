#pragma once

#include <string_view>

// The opening of a WebSocket connection as this server answers it.
namespace websocket {

inline constexpr std::string_view kFakeKeyword = "FAKEWEBSOCKET";
inline constexpr std::string_view kKeyHeaderName = "Sec-WebSocket-Key";
inline constexpr std::string_view kReplyHead =
    "HTTP/1.1 101 Web Socket Protocol Handshake\r\n"
    "Content-Type: application/json\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: ";
inline constexpr std::string_view kReplyTail = "\r\n\r\n";

// True when the request path begins with the fake keyword (case-sensitive):
// such a connection reads fixed-form frames without a handshake.
bool isFakeWebSocketPath(std::string_view path);

// The value of the key header line (its name at a line start, without regard
// to case) up to a blank, tab or NUL; empty when there is no key. The name
// inside another header's value is no key: only a real key upgrades.
std::string_view findWebSocketKey(std::string_view headAfterPath);

} // namespace websocket
