#include "web/server/origin_refusal.h"

#include "logging/address_to_string.h"
#include "logging/control_text.h"
#include "web/server/html_escape.h"
#include "web/server/request_gate.h"
#include "web/server/route_table.h"
#include "web/server/reply_writer.h"
#include "web/server/web_server_host.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kStatusLines = "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n";
// A path shown on the page or in the log is cut here: enough to recognise it.
constexpr std::size_t kShownPath = 120;

constexpr std::string_view kNoProofText =
    "<p>This address changes settings, carries the stream key or shows the log, and the request did not "
    "show that it came from the interface's own pages: another web site open in your browser could have "
    "sent it.</p>\n"
    "<p>Open it through its link inside the interface. A typed or bookmarked address of this kind works "
    "over https (the reverse proxy) or at a loopback address (127.0.0.1, localhost): over plain http at "
    "another address the browser does not say where a request came from. A client that is not a browser (curl, "
    "a script) sends <code>Origin: http://HOST:PORT</code> with the server's own address.</p>\n";
constexpr std::string_view kForeignHostText =
    "<p>The address names this server by a name that is not its own, as a rebinding DNS name of another web "
    "site would.</p>\n"
    "<p>Use the server's IP address, localhost, or the machine's own host name.</p>\n";

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes of a UTF-8 character that begins with lead; 1 for any other byte.
std::size_t utf8Length(char lead)
{
    const auto byte = static_cast<unsigned char>(lead);
    return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

// At most kShownPath bytes of text, cut before a UTF-8 character that would
// not fit whole, with its control characters written as "\x1b": a path never
// drives a terminal or breaks a log line.
std::string shownPart(std::string_view text)
{
    std::size_t cut = std::min(text.size(), kShownPath);
    if (cut < text.size()) {
        std::size_t start = cut;
        while (start > 0 && cut - start < 3 && isUtf8Continuation(text[start])) --start;
        if (start + utf8Length(text[start]) > cut) cut = start;
    }
    std::array<char, 4 * kShownPath> shown{};
    return {shown.data(), control_text::escapeControls(text.substr(0, cut), shown)};
}

// The start of the interface the refused path belongs to: the frame
// interface's frame set for its frames, else the web application.
std::string_view interfaceStart(std::string_view path)
{
    switch (selectRoute(path.substr(instancePrefixLength(path))).route) {
    case Route::FrameSet:
    case Route::IndexFrame:
    case Route::Splash:
    case Route::SettingsFrame: return "/st";
    default: return "/";
    }
}

} // namespace

std::string originRefusalPage(RefusalCause cause, std::string_view path)
{
    std::string page(kStatusLines);
    page.append(ReplyWriter::kHtmlPageLines).append("\r\n");
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>No access to this URL!</title></head><body>\n"
            "<h1>No access to this URL!</h1>\n<p>The server refused <code>";
    page += htmlEscape(shownPart(path));
    page += path.size() > kShownPath ? "&hellip;" : "";
    page += "</code>.</p>\n";
    page += cause == RefusalCause::ForeignHost ? kForeignHostText : kNoProofText;
    page.append("<p><a href=\"").append(interfaceStart(path)).append("\">Open the interface</a></p>\n</body></html>\n");
    return page;
}

void RefusalLog::record(RefusalCause cause, uint32_t peer, std::string_view what)
{
    warnings_.warn("refusals", [&] {
        return "Web request for \"" + shownPart(what) + "\" from " + ipv4Text(peer) +
               (cause == RefusalCause::ForeignHost ? " refused: its Host is a name that is not this server's"
                                                   : " refused: it came without proof of the interface's own origin");
    });
}
