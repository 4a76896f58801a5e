#include "web/server/request_origin.h"

#include "web/websocket/header_search.h"

#include <string>

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view withoutTrailingBlanks(std::string_view value)
{
    const std::size_t end = value.find_last_not_of(kBlanks);
    return end == std::string_view::npos ? std::string_view() : value.substr(0, end + 1);
}

// A header's value without trailing blanks.
std::string_view headerText(std::string_view head, std::string_view name)
{
    return withoutTrailingBlanks(headerValue(head, name));
}

// Of a list ("a, b", as proxies in a chain append), the first entry.
std::string_view firstListEntry(std::string_view head, std::string_view name)
{
    const std::string_view value = headerValue(head, name);
    return withoutTrailingBlanks(value.substr(0, value.find(',')));
}

// "scheme://host[:port]" in lower case, the scheme's default port left out,
// so that "http://a:80" and "http://A" name the same origin.
std::string originText(std::string_view scheme, std::string_view authority)
{
    std::string text;
    for (std::string_view part : {scheme, std::string_view("://"), authority}) {
        for (char c : part) text += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    const std::string defaultPort = text.starts_with("https://") ? ":443" : text.starts_with("http://") ? ":80" : "";
    if (!defaultPort.empty() && text.ends_with(defaultPort)) text.resize(text.size() - defaultPort.size());
    return text;
}

// The origin of an Origin or Referer value: its scheme and authority; empty
// when it names none ("null", a bare word).
std::string originOfAddress(std::string_view address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == 0 || scheme == std::string_view::npos) return {};
    const std::string_view rest = address.substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return {};
    return originText(address.substr(0, scheme), authority);
}

// The origin the browser addressed: the proxy's word where one forwarded the
// request, else "http" and the Host.
std::string ownOrigin(std::string_view head)
{
    const std::string_view forwardedProto = firstListEntry(head, "X-Forwarded-Proto");
    const std::string_view forwardedHost = firstListEntry(head, "X-Forwarded-Host");
    const std::string_view host = forwardedHost.empty() ? headerText(head, "Host") : forwardedHost;
    if (host.empty()) return {};
    return originText(forwardedProto.empty() ? "http" : forwardedProto, host);
}

// An Origin, else a Referer, that names the request's own origin.
bool namesOwnOrigin(std::string_view head)
{
    std::string_view source = headerText(head, "Origin");
    if (source.empty()) source = headerText(head, "Referer");
    const std::string claimed = originOfAddress(source);
    return !claimed.empty() && claimed == ownOrigin(head);
}

} // namespace

bool provesOwnOrigin(std::string_view headAfterPath)
{
    const std::string_view fetchSite = headerText(headAfterPath, "Sec-Fetch-Site");
    if (equalIgnoringCase(fetchSite, "same-origin") || equalIgnoringCase(fetchSite, "none")) return true;
    return fetchSite.empty() && namesOwnOrigin(headAfterPath);
}

bool admitsOrigin(RouteKind kind, std::string_view headAfterPath)
{
    if (provesOwnOrigin(headAfterPath)) return true;
    if (kind == RouteKind::Action) return false;
    return headerText(headAfterPath, "Sec-Fetch-Site").empty() ||
           equalIgnoringCase(headerText(headAfterPath, "Sec-Fetch-Mode"), "navigate");
}
