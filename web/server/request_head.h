#pragma once

#include <cstddef>
#include <string_view>

// The request head as the server reads it: HTTP/1.0, one request per
// connection, the head at most 32,768 bytes and always NUL-terminated.
namespace request_head {

inline constexpr std::size_t kHeadLimit = 32768;
inline constexpr std::size_t kBufferSize = 32896;

// Where the head ends when the bytes from scanStart to received hold its
// end, CR LF CR LF or two CRs in a row: the offset after them; else 0.
// scanStart lies 4 bytes before the bytes just received, so a terminator
// split over two receives is found.
std::size_t findHeadEnd(const char* head, std::size_t scanStart, std::size_t received);

// The request line: GET or POST in any case followed by a blank or tab, then
// the path up to a blank, tab, CR, LF or NUL.
struct RequestLine {
    bool valid = false;
    std::size_t pathStart = 0;
    std::size_t pathEnd = 0;
};
RequestLine parseRequestLine(std::string_view head);

// The value of a header line (name compared without regard to case), without
// leading blanks and up to the line end; empty when absent.
std::string_view headerValue(std::string_view headAfterPath, std::string_view name);

// A request that a browser makes for another web site, which the server
// refuses so that no other site can read or change settings through a
// visitor's browser: one the browser marks "Sec-Fetch-Site: cross-site", one
// whose Origin or Referer names a host (with port) other than its Host, and
// one whose Host is a name other than "localhost" or machineName (a name that
// a rebinding DNS server points at this machine). Address literals, IPv4 and
// bracketed IPv6, pass; so does a plain client that sends none of the headers.
bool isFromAnotherSite(std::string_view headAfterPath, std::string_view machineName);

} // namespace request_head
