#include "web/server/log_pages.h"

#include "web/server/html_escape.h"
#include "web/server/legacy_routes.h"
#include "web/server/outgoing_reply.h"
#include "web/server/static_files.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kLogPrefix = 5;
constexpr std::string_view kLogNamePrefix = "tarvocom_";
constexpr std::string_view kLogNameSuffix = ".log";
constexpr std::size_t kReadPiece = 4096;
constexpr std::size_t kPathLimit = 260;
constexpr std::size_t kLineLimit = 256;
// Lines are gathered and sent in pieces of about this size.
constexpr std::size_t kSendPiece = 16384;

constexpr std::string_view kRed = "#FF0000";
constexpr std::string_view kOrange = "#DF6F00";
constexpr std::string_view kLightGrey = "#A0A0A0";
constexpr std::string_view kGrey = "#808080";
// Info lines, the most of a log, are read on white: this green keeps them at
// 4.7:1, above the 4.5:1 that text needs, where a lighter one fell to 3.5:1.
constexpr std::string_view kGreen = "#008700";
constexpr std::string_view kBlue = "#0000FF";

struct LetterColour {
    std::size_t position;
    char letter;
    std::string_view colour;
};

// The level letter at position 23 gives the colour.
constexpr LetterColour kLevelColours[] = {
    {23, 'c', kRed}, {23, 'd', kLightGrey}, {23, 'i', kGreen}, {23, 't', kGrey}, {23, 'w', kOrange},
};

// Letters further on override it, the first that matches.
constexpr LetterColour kOverrides[] = {
    {24, 'c', kRed}, {25, 'w', kOrange}, {27, 'd', kLightGrey}, {27, 't', kGrey}, {28, 'i', kGreen},
};

bool letterAt(std::string_view line, const LetterColour& rule)
{
    return rule.position < line.size() && line[rule.position] == rule.letter;
}

// One of the files the logger writes: "tarvocom_<time>.log", a plain name.
bool isProgramLogName(std::string_view name)
{
    return name.starts_with(kLogNamePrefix) && name.ends_with(kLogNameSuffix) && isPlainFileName(name);
}

// A program log file opened for reading: a regular file, not reached through
// a symbolic link; -1 when there is none. The open never waits: a FIFO under
// a log file's name is refused, not waited on for a writer.
int openLogFile(const std::string& folder, std::string_view name)
{
    if (!isProgramLogName(name)) return -1;
    std::string path = folder + "/" + std::string(name);
    if (path.size() > kPathLimit) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> logFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    const std::string prefix = folder + "/";
    // A stream that only this call reads; readdir_r is deprecated.
    while (const dirent* entry = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe)
        const std::string name = entry->d_name;
        struct stat info {};
        if (isProgramLogName(name) && ::lstat((prefix + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class LogLinesSource : public ReplySource {
public:
    explicit LogLinesSource(int fd) : fd_(fd) {}
    ~LogLinesSource() override { ::close(fd_); }
    LogLinesSource(const LogLinesSource&) = delete;
    LogLinesSource& operator=(const LogLinesSource&) = delete;

    bool next(std::string& into) override
    {
        if (ended_) return false;
        char chunk[kReadPiece];
        // At most a chunk of the file a step, however little of it shows
        // (blank lines show nothing).
        for (std::size_t read = 0; read < OutgoingReply::kChunk && into.size() < kSendPiece;) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            // A last line without its end is still being written: it is left out.
            if (got <= 0) {
                into += "<BR/>\nEnd of file.<BR/>";
                ended_ = true;
                break;
            }
            read += static_cast<std::size_t>(got);
            for (const char c : std::string_view(chunk, static_cast<std::size_t>(got))) take(c, into);
        }
        return true;
    }

private:
    // A long line is shown in pieces of kLineLimit, but it stays one line:
    // every piece takes the style of the line's start, where the level
    // letters are, never from letters of its own text.
    void take(char c, std::string& into)
    {
        if (c == '\r' || c == '\n') {
            if (!line_.empty()) appendPiece(into);
            goesOn_ = false;
            return;
        }
        line_ += c;
        if (line_.size() < kLineLimit) return;
        appendPiece(into);
        goesOn_ = true;
    }

    void appendPiece(std::string& into)
    {
        if (!goesOn_) style_ = logLineStyle(line_);
        const std::string_view open = style_.bold ? "<b>" : "";
        const std::string_view close = style_.bold ? "</b>" : "";
        into.append("<font color=\"").append(style_.colour).append("\">").append(open);
        into.append(htmlEscape(line_)).append(close).append("</font><BR/>\n");
        line_.clear();
    }

    const int fd_;
    std::string line_;
    LogLineStyle style_{};
    bool goesOn_ = false; // line_ continues a line whose first piece is shown
    bool ended_ = false;
};

} // namespace

std::unique_ptr<ReplySource> logLinesOf(int fd)
{
    return std::make_unique<LogLinesSource>(fd);
}

LogLineStyle logLineStyle(std::string_view line)
{
    if (line.starts_with("--")) return {"#000000", true};
    LogLineStyle style{kBlue, false};
    for (const LetterColour& rule : kLevelColours)
        if (letterAt(line, rule)) style.colour = rule.colour;
    for (const LetterColour& rule : kOverrides) {
        if (letterAt(line, rule)) {
            style.colour = rule.colour;
            style.bold = 24 < line.size() && line[24] == '-';
            break;
        }
    }
    return style;
}

void sendLogFileList(const ReplyWriter& reply, const std::string& logFolder)
{
    std::string page = "Tarvocom log files:<BR/>\n<BR/>\n";
    const std::vector<std::string> names = logFileNames(logFolder);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const std::string shown = htmlEscape(*name);
        page.append("<a href=\"").append(shown).append("\">").append(shown).append("</a><BR/>\n");
    }
    page += "<BR/>\nEnd of list.<BR/>";
    reply.sendText(page);
}

void sendLogFile(RouteRequest& request, const std::string& logFolder)
{
    const std::string_view name = std::string_view(request.path).substr(kLogPrefix);
    if (!isPlainFileName(name)) {
        sendNotFound(request);
        return;
    }
    const ReplyWriter& reply = request.reply;
    reply.sendHeader("text/html; charset=UTF-8", false);
    reply.sendText("Log file <b>" + htmlEscape(name) + "</b><BR/>\n<BR/><tt>\n");
    const int fd = openLogFile(logFolder, name);
    // Only the name is shown: where the log folder lies is no business of a peer.
    if (fd < 0) {
        reply.sendText("<font color=#FF0000><b>File not found</b></font> - " + htmlEscape(name) + "<BR/>\n");
        return;
    }
    reply.sendSource(logLinesOf(fd));
}
