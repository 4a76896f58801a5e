#include "web/server/request_head.h"

#include "web/websocket/header_search.h"

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace request_head {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isPathEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// The method's letters compared with bit 5 cleared, then a blank or tab.
std::size_t methodLength(std::string_view head)
{
    for (std::string_view method : {std::string_view("GET"), std::string_view("POST")}) {
        if (head.size() <= method.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < method.size() && same; ++i)
            same = (head[i] & ~0x20) == method[i];
        if (same && isBlank(head[method.size()])) return method.size() + 1;
    }
    return 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A Host value without its port; a bracketed IPv6 address keeps its brackets.
// Empty when anything but a port (a colon and digits) follows the name, as in
// "[::1]evil.com" or "127.0.0.1:80:81": no name of ours.
std::string_view hostNameOf(std::string_view host)
{
    std::size_t nameEnd = host.find(host.starts_with('[') ? ']' : ':');
    if (host.starts_with('[')) {
        if (nameEnd == std::string_view::npos) return {};
        ++nameEnd;
    }
    nameEnd = std::min(nameEnd, host.size());
    const std::string_view port = host.substr(nameEnd);
    if (!port.empty() && (port.front() != ':' || !std::all_of(port.begin() + 1, port.end(), isDigit))) return {};
    return host.substr(0, nameEnd);
}

bool isAddressLiteral(std::string_view name)
{
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    if (bracketed) name = name.substr(1, name.size() - 2);
    char text[INET6_ADDRSTRLEN] = {};
    if (name.size() >= sizeof text) return false;
    name.copy(text, name.size());
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(bracketed ? AF_INET6 : AF_INET, text, address) == 1;
}

bool isOwnHostName(std::string_view name, std::string_view machineName)
{
    return isAddressLiteral(name) || equalIgnoringCase(name, "localhost") ||
           (!machineName.empty() && equalIgnoringCase(name, machineName));
}

// The head without the two CRs that may end it.
std::string_view withoutTwoCrs(std::string_view head)
{
    if (head.ends_with("\r\r")) head.remove_suffix(2);
    return head;
}

// A header name's characters (a "token" of HTTP): letters, digits and these marks.
bool isTokenCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isControlCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// A name of token characters, a colon right after it, and a value without
// control characters: "Host : x", a folded line or a line without a colon is
// none, so that no header hides from the checks that read it.
bool isHeaderLine(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenCharacter) &&
           std::none_of(line.begin() + static_cast<std::ptrdiff_t>(colon) + 1, line.end(), isControlCharacter);
}

// Headers a head may hold once: with two, a peer in front of the server and
// the checks here could each read another one.
constexpr std::array<std::string_view, 3> kSingleHeaders = {"Host", "Sec-Fetch-Site", "X-Forwarded-Host"};

// Whether the header line repeats one of kSingleHeaders that seen marks as met; marks it.
bool repeatsSingleHeader(std::string_view line, std::array<bool, kSingleHeaders.size()>& seen)
{
    const std::string_view name = line.substr(0, line.find(':'));
    for (std::size_t i = 0; i < kSingleHeaders.size(); ++i) {
        if (!equalIgnoringCase(name, kSingleHeaders[i])) continue;
        if (seen[i]) return true;
        seen[i] = true;
    }
    return false;
}

} // namespace

std::size_t findHeadEnd(const char* head, std::size_t scanStart, std::size_t received)
{
    for (std::size_t i = scanStart; i + 1 < received; ++i) {
        if ((head[i] == '\r' || head[i] == '\n') && head[i + 1] == head[i]) return i + 2;
        if (i + 3 < received && head[i] == '\r' && head[i + 1] == '\n' && head[i + 2] == '\r' && head[i + 3] == '\n')
            return i + 4;
    }
    return 0;
}

RequestLine parseRequestLine(std::string_view head)
{
    RequestLine line;
    std::size_t at = methodLength(head);
    if (at == 0) return line;
    while (at < head.size() && isBlank(head[at])) ++at;
    line.pathStart = at;
    while (at < head.size() && !isPathEnd(head[at])) ++at;
    line.pathEnd = at;
    line.valid = true;
    return line;
}

bool hasWellFormedHeaderLines(std::string_view headAfterPath)
{
    headAfterPath = withoutTwoCrs(headAfterPath);
    std::array<bool, kSingleHeaders.size()> seen{};
    for (bool requestLine = true;; requestLine = false) {
        const std::size_t lineEnd = headAfterPath.find('\n');
        std::string_view line = headAfterPath.substr(0, lineEnd);
        // The last line of a head cut short may have lost its LF.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return false;
        if (!requestLine && line.empty()) return true;
        if (!requestLine && (!isHeaderLine(line) || repeatsSingleHeader(line, seen))) return false;
        if (lineEnd == std::string_view::npos) return true;
        headAfterPath.remove_prefix(lineEnd + 1);
    }
}

bool isFromAnotherSite(std::string_view headAfterPath, std::string_view machineName)
{
    const std::string_view host = headerValue(headAfterPath, "Host");
    if (!host.empty() && !isOwnHostName(hostNameOf(host), machineName)) return true;
    // Every name in a proxy chain's list ("a, b"): the first is the one the
    // browser addressed, and none may be another site's.
    std::string_view forwarded = headerValue(headAfterPath, "X-Forwarded-Host");
    while (!forwarded.empty()) {
        const std::size_t comma = forwarded.find(',');
        std::string_view name = forwarded.substr(0, comma);
        name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
        name = name.substr(0, name.find_last_not_of(" \t") + 1);
        if (!isOwnHostName(hostNameOf(name), machineName)) return true;
        forwarded = comma == std::string_view::npos ? std::string_view() : forwarded.substr(comma + 1);
    }
    return false;
}

} // namespace request_head
