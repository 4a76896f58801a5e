#pragma once

#include <cstddef>
#include <string_view>

// The request head as the server reads it: HTTP/1.0, one request per
// connection, the head at most 32,768 bytes and always NUL-terminated.
namespace request_head {

inline constexpr std::size_t kHeadLimit = 32768;
inline constexpr std::size_t kBufferSize = 32896;

// Where the head ends when the bytes from scanStart to received hold its
// end, CR LF CR LF, two LFs or two CRs in a row: the offset after them;
// else 0.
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

// The head from the end of the request path is well formed when no CR ends a
// line without an LF after it (the two CRs that may end the head aside) and
// every line after the request line up to the blank line is a header line: a
// name of token characters, the colon right after it, and a value without
// control characters (tabs aside), with Host, Sec-Fetch-Site and
// X-Forwarded-Host at most once each. A line may end with LF alone, as a head
// that ends with LF LF does.
// Anything else is a bad request: a header that the checks here would not
// read, or would read otherwise, a peer in front of the server might.
bool hasWellFormedHeaderLines(std::string_view headAfterPath);

// A request whose Host, or a name in the X-Forwarded-Host a reverse proxy in
// front adds, is a name other than "localhost" or machineName: a name that
// another site's rebinding DNS server points at this machine or at the proxy.
// The server refuses it on every route. Address literals, IPv4 and bracketed
// IPv6, pass; so does a plain client that sends no Host. An empty entry in
// the forwarded list ("a, , b") names nothing and is refused.
bool isFromAnotherSite(std::string_view headAfterPath, std::string_view machineName);

} // namespace request_head
