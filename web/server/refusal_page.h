#pragma once

#include <string>
#include <string_view>

// Replies that need no worker: the listener sends them without reading a
// request (or the rest of one).

// The whole reply to a peer outside the whitelist: a 403 head and the page
// that explains the whitelist and shows the peer's address.
std::string refusalPage(std::string_view peerAddress);

// The reply to a head that reached its size limit without its end.
inline constexpr std::string_view kHeadTooLargeReply =
    "HTTP/1.0 431 REQUEST HEADER FIELDS TOO LARGE\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
    "Request head too large";
// The reply to a connection over its address's share (of connections
// waiting, or of frame connections) is busyReply() (busy_page.h).
