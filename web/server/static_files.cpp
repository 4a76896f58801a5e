/*
 * Answers file requests from two sources: names under "/html/" are looked for in the web folders
 * in order and then among the built-in copies, and other names in the embedded web app.
 * serveFileRequest turns the path into a name, and the content type found for its extension also
 * decides whether it may be served. A disk name is checked twice, as text by isSafeDiskName and,
 * once links are resolved, by insideFolder, before sendDiskFile opens the resolved path.
 */
#include "web/server/static_files.h"

#include "web/server/content_types.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kForbidden =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!";
constexpr std::string_view kDiskNotFound = "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                                           "Requested file not found inside Orvane Tarvocom Encoder subdirectory!";
constexpr std::string_view kEmbeddedNotFound = "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                                               "Requested file not found inside Orvane Tarvocom Encoder binary!";
constexpr std::string_view kIndexName = "index.html";
constexpr std::string_view kIndexType = "text/html; charset=UTF-8";
constexpr std::size_t kIndexLimit = 8160;
constexpr std::size_t kEmbeddedNameLimit = 127;
constexpr std::string_view kDiskPrefix = "/html/";

void sendWebAppFile(const ReplyWriter& reply, const EmbeddedFileTable& files, std::string_view name,
                    std::string_view contentType)
{
    // A longer name is looked up by its first 127 characters only, while the content type was
    // already chosen from the whole name.
    const EmbeddedFile* file = files.find(name.substr(0, kEmbeddedNameLimit));
    if (file == nullptr) {
        reply.sendText(kEmbeddedNotFound);
        return;
    }
    reply.sendHeader(contentType, true);
    reply.sendLasting(file->data, file->length);
}

// The file must lie inside the folder, also once links are resolved.
bool insideFolder(const std::string& folder, const std::string& name, std::string& resolved)
{
    char base[PATH_MAX];
    char target[PATH_MAX];
    // realpath fails for a path that does not exist, so a missing file ends here and the caller
    // goes on to the next folder.
    if (::realpath(folder.c_str(), base) == nullptr || ::realpath((folder + "/" + name).c_str(), target) == nullptr)
        return false;
    const std::string_view baseView(base);
    const std::string_view full(target);
    resolved = target;
    // The prefix alone is not enough: with the folder "/srv/web", the file "/srv/web2/a" starts
    // the same but has '2' where the slash must be. The size test comes first, so that the index
    // stays in range and the folder itself does not count. The root "/" already ends in its slash.
    return full.size() > baseView.size() && full.starts_with(baseView) &&
           (baseView == "/" || full[baseView.size()] == '/');
}

void serveDiskFile(const ReplyWriter& reply, const std::string& name, const std::vector<std::string>& folders,
                   const EmbeddedFileTable& copies)
{
    // The type is settled before the name is checked, so an unknown extension gets the 403 even
    // when the name would not pass.
    const std::string_view type = contentTypeByExtension(name);
    if (type.empty()) {
        reply.sendText(kForbidden);
        return;
    }
    if (!isSafeDiskName(name)) {
        reply.sendText(kDiskNotFound);
        return;
    }
    for (const std::string& folder : folders) {
        std::string resolved;
        // Both calls return false before anything is written to the reply, so the next folder, the
        // built-in copy or the 404 can still answer.
        if (insideFolder(folder, name, resolved) && sendDiskFile(reply, resolved, type)) return;
    }
    // The program's own copy, so that the frame set works without installed web files.
    if (const EmbeddedFile* copy = copies.find(name)) {
        reply.sendHeader(type, true);
        reply.sendLasting(copy->data, copy->length);
        return;
    }
    reply.sendText(kDiskNotFound);
}

} // namespace

void sendNotFound(RouteRequest& request)
{
    request.reply.sendStatusReply(request.upgraded, 404, "NOT FOUND", "Page not found");
}

bool isSafeDiskName(std::string_view name)
{
    // The length 3 is given because the set holds a NUL, at which a plain literal would end. A NUL
    // in the name would cut the path short once it is passed on as a C string.
    if (name.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // Refusing a leading dot covers ".", ".." and hidden files: "css/../x" fails at its second
        // segment. Empty segments refuse "/a", "a//b" and "a/".
        if (segment.empty() || segment.front() == '.') return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Returns false with nothing sent when the file cannot be opened or is not a regular one, so the
// caller can still choose another reply. Links::Refuse concerns only the last component of the
// path; links among its folders are still followed.
bool sendDiskFile(const ReplyWriter& reply, const std::string& path, std::string_view contentType, Links links)
{
    // The open never waits: a FIFO in the folder is refused, not waited on
    // for a writer, and only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) return false;
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the type and size belong to the very
    // file that is sent.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    reply.sendHeader(contentType, true);
    reply.sendFile(fd, info.st_size);
    return true;
}

void serveFileRequest(RouteRequest& request, const EmbeddedFileTable& webAppFiles, const EmbeddedFileTable& diskCopies,
                      const std::vector<std::string>& webFolders)
{
    const std::string_view path(request.path);
    // Matched as a prefix, so "/favicon.ico?1" is turned away too.
    if (path.starts_with("/favicon.ico") || !path.starts_with("/")) {
        sendNotFound(request);
        return;
    }
    const bool disk = path.starts_with(kDiskPrefix);
    // "/html/css/a.css" becomes "css/a.css", and "/app.js" becomes "app.js".
    std::string name(path.substr(disk ? kDiskPrefix.size() : 1));
    // "/html/" becomes "index.html" and "/html/help/" becomes "help/index.html", unless the path's
    // offset and length together reach the limit; the name then stays as it is.
    if ((name.empty() || name.back() == '/') && request.pathOffset + path.size() < kIndexLimit) name += kIndexName;

    if (disk) {
        serveDiskFile(request.reply, name, webFolders, diskCopies);
        return;
    }
    std::string_view type = contentTypeByExtension(name);
    if (type.empty()) {
        // With no known type, a dot anywhere in the name means the 403. A name without one, such
        // as "settings/audio", gets the web app's index page, under that page's own type.
        if (name.find('.') != std::string::npos) {
            request.reply.sendText(kForbidden);
            return;
        }
        name = kIndexName;
        type = kIndexType;
    }
    sendWebAppFile(request.reply, webAppFiles, name, type);
}
