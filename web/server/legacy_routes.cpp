#include "web/server/legacy_routes.h"

#include "web/server/content_types.h"
#include "web/server/static_files.h"

#include <string>

namespace {

constexpr std::size_t kLegacyPrefix = 7;
constexpr std::string_view kImageFolderPrefix = "/orvaneimages/";
constexpr std::string_view kImageFolder = "orvaneimages/";
// The menu frame while no session is free says what the web application's
// page says in the same place, in the same words, and asks again as often,
// also when an ask fails and leaves the page here (WebKit keeps a frame's
// page then). A script asks, not a refresh in the page's head: a page that
// replaces itself on a timer the reader cannot stop loses a screen reader's
// place.
constexpr std::string_view kSessionWaitPage =
    "<html><head><script>setTimeout(function again() { location.reload(); setTimeout(again, 10000); }, 10000);"
    "</script></head>"
    "<body style=\"font-size:10pt; color:#FFFFFF; background-color:#102030;\">"
    "Every session is in use on other computers. Try again in a minute: this page tries again by itself."
    "</body></html>";

} // namespace

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void serveLegacyFile(RouteRequest& request, const EmbeddedFileTable& legacyFiles)
{
    const std::string_view path(request.path);
    const EmbeddedFile* file = path.size() > kLegacyPrefix ? legacyFiles.find(path.substr(kLegacyPrefix)) : nullptr;
    // A name the table lacks gets the not-found reply rather than an empty 200.
    if (file == nullptr) {
        sendNotFound(request);
        return;
    }
    const std::string_view type = contentTypeByLastCharacter(path);
    if (!type.empty()) request.reply.sendHeader(type, true);
    request.reply.sendLasting(file->data, file->length);
}

void sendSplashPage(RouteRequest& request)
{
    const ReplyWriter& reply = request.reply;
    reply.sendHeader("text/html; charset=UTF-8", false);
    reply.sendText("<html><body bgcolor=#000000>");
    reply.sendText("<table cellpadding=0 cellspacing=0 border=0 width=100% height=100%><tr valign=middle><td "
                   "align=center><img src=\"/image/kavel_audio.png\" alt=\"\" width=\"75%\"></td></tr></table>");
    reply.sendText("</body></html>");
}

void sendSessionWaitPage(RouteRequest& request)
{
    request.reply.sendHeader("text/html; charset=UTF-8", false);
    request.reply.sendText(kSessionWaitPage);
}

void serveImageFolderFile(RouteRequest& request)
{
    const std::string_view name = std::string_view(request.path).substr(kImageFolderPrefix.size());
    if (!isPlainFileName(name) || !sendDiskFile(request.reply, std::string(kImageFolder) + std::string(name), "image/png", Links::Refuse))
        sendNotFound(request);
}
