#include "web/server/legacy_routes.h"

#include "web/server/content_types.h"
#include "web/server/static_files.h"

#include <string>

namespace {

constexpr std::size_t kLegacyPrefix = 7;
constexpr std::string_view kImageFolderPrefix = "/orvaneimages/";
constexpr std::string_view kImageFolder = "orvaneimages/";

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

void serveImageFolderFile(RouteRequest& request)
{
    const std::string_view name = std::string_view(request.path).substr(kImageFolderPrefix.size());
    if (!isPlainFileName(name) || !sendDiskFile(request.reply, std::string(kImageFolder) + std::string(name), "image/png", Links::Refuse))
        sendNotFound(request);
}
