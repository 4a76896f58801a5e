#include "web/server/busy_page.h"

namespace {

// A script asks again, not a refresh in the page's head: a page that
// replaces itself on a timer the reader cannot stop loses a screen reader's
// place.
constexpr std::string_view kPageStart = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\"><script>";
constexpr std::string_view kScriptEnd = ";</script><title>";
constexpr std::string_view kPageMiddle = "</title></head><body>\n<h1>";
constexpr std::string_view kPageEnd =
    "</h1>\n<p>The encoder is there but too busy to answer now. This page tries again by itself in a few "
    "seconds.</p>\n<p><a href=\"\">Try again now</a></p>\n</body></html>\n";
constexpr std::string_view kBusyHead =
    "HTTP/1.0 503 SERVICE UNAVAILABLE\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n";

} // namespace

std::string busyPage(std::string_view text)
{
    std::string page(kPageStart);
    page.append(kLoadAgainScript).append(kScriptEnd).append(text).append(kPageMiddle).append(text).append(kPageEnd);
    return page;
}

std::string_view busyReply()
{
    static const std::string reply = std::string(kBusyHead) + busyPage(kTooManyConnections);
    return reply;
}

std::string_view serverErrorPage()
{
    static const std::string page = busyPage(kServerError);
    return page;
}
