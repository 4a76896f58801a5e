/*
 * Joins a fixed head and explanation with the peer's address into one string, so the refusal needs
 * no file, template or other state.
 */
#include "web/server/refusal_page.h"

namespace {

// There is no Content-Length, so in HTTP/1.0 the page ends where the connection closes. The
// no-cache lines keep a browser from showing a stored refusal after the address has been added to
// the whitelist.
constexpr std::string_view kRefusalHead =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
constexpr std::string_view kRefusalExplanation =
    "<H1>Access denied.</H1>Your IP address is not whitelisted. Please add your IP address using the following "
    "format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only from "
    "localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> Subnet(anything that "
    "starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative notation<BR/> <TT>172.22.16.*</TT> Alternative "
    "notation<BR/><TT>127.0.0.1 192.168/16 203.0.113.45</TT> Example of a complete whitelist.<BR/><BR/>127.0.0.1 is "
    "always whitelisted, regardless of the settings here.<BR/><BR/>";

} // namespace

std::string refusalPage(std::string_view peerAddress)
{
    std::string page(kRefusalHead);
    page.append("<HTML><TITLE>Error</TITLE><BODY>").append(kRefusalExplanation);
    page.append("<b>Your IP address is: ").append(peerAddress).append("</b><BR/>");
    page.append("</BODY></HTML>\r\n\r\n");
    return page;
}
