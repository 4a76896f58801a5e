#include "web/server/request_head.h"

#include "web/websocket/header_search.h"

#include <algorithm>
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

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && findIgnoringCase(a, b) == 0;
}

// The host and port of an address: what follows the scheme, up to the path.
std::string_view authorityOf(std::string_view address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return address;
    address.remove_prefix(scheme + 3);
    return address.substr(0, address.find_first_of("/?#"));
}

// A Host value without its port; a bracketed IPv6 address keeps its brackets.
std::string_view hostNameOf(std::string_view host)
{
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
    const std::size_t colon = host.find(':');
    return colon == host.rfind(':') ? host.substr(0, colon) : host;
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

} // namespace

std::size_t findHeadEnd(const char* head, std::size_t scanStart, std::size_t received)
{
    for (std::size_t i = scanStart; i + 1 < received; ++i) {
        if (head[i] == '\r' && head[i + 1] == '\r') return i + 2;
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

std::string_view headerValue(std::string_view headAfterPath, std::string_view name)
{
    std::size_t lineStart = headAfterPath.find('\n');
    while (lineStart != std::string_view::npos) {
        std::string_view line = headAfterPath.substr(lineStart + 1);
        line = line.substr(0, line.find('\n'));
        if (line.size() > name.size() && line[name.size()] == ':' && equalIgnoringCase(line.substr(0, name.size()), name)) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || isBlank(value.back()))) value.remove_suffix(1);
            return value;
        }
        lineStart = headAfterPath.find('\n', lineStart + 1);
    }
    return {};
}

bool isFromAnotherSite(std::string_view headAfterPath, std::string_view machineName)
{
    if (equalIgnoringCase(headerValue(headAfterPath, "Sec-Fetch-Site"), "cross-site")) return true;
    const std::string_view host = headerValue(headAfterPath, "Host");
    for (std::string_view source : {std::string_view("Origin"), std::string_view("Referer")}) {
        const std::string_view address = headerValue(headAfterPath, source);
        if (!address.empty() && !equalIgnoringCase(authorityOf(address), host)) return true;
    }
    return !host.empty() && !isOwnHostName(hostNameOf(host), machineName);
}

} // namespace request_head
