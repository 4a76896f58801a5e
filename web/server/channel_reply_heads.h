#pragma once

#include <string_view>

// The heads of the update and JSON channels' replies over plain HTTP. They
// carry no Access-Control-Allow-Origin: no other site may read them.
namespace channel_reply_heads {

inline constexpr std::string_view kUpdate = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
inline constexpr std::string_view kJson = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";

} // namespace channel_reply_heads
