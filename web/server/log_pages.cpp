#include "web/server/log_pages.h"

#include "web/server/html_escape.h"
#include "web/server/legacy_routes.h"
#include "web/server/static_files.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kLogPrefix = 5;
constexpr std::size_t kPathLimit = 260;
constexpr std::size_t kLineLimit = 256;
constexpr int kLinesPerPause = 32;
// Lines are gathered and sent in pieces of about this size.
constexpr std::size_t kSendPiece = 16384;

constexpr std::string_view kRed = "#FF0000";
constexpr std::string_view kOrange = "#DF6F00";
constexpr std::string_view kLightGrey = "#A0A0A0";
constexpr std::string_view kGrey = "#808080";
constexpr std::string_view kGreen = "#009F00";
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

std::vector<std::string> logFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with("tarvocom")) continue;
        struct stat info {};
        if (::stat((folder + "/" + name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class LinePageWriter {
public:
    explicit LinePageWriter(const ReplyWriter& reply) : reply_(reply) {}
    ~LinePageWriter() { flush(); }

    void line(std::string_view text)
    {
        const LogLineStyle style = logLineStyle(text);
        const std::string_view open = style.bold ? "<b>" : "";
        const std::string_view close = style.bold ? "</b>" : "";
        page_.append("<font color=\"").append(style.colour).append("\">").append(open);
        page_.append(htmlEscape(text)).append(close).append("</font><BR/>\n");
        if (page_.size() >= kSendPiece) flush();
        if (++lines_ % kLinesPerPause == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void flush()
    {
        if (!page_.empty()) reply_.sendText(page_);
        page_.clear();
    }

private:
    const ReplyWriter& reply_;
    std::string page_;
    int lines_ = 0;
};

void sendLines(const ReplyWriter& reply, std::ifstream& file)
{
    LinePageWriter page(reply);
    std::string line;
    char c;
    while (file.get(c)) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) page.line(line);
            line.clear();
            continue;
        }
        line += c;
        if (line.size() == kLineLimit) {
            page.line(line);
            line.clear();
        }
    }
}

} // namespace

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
    std::string path = logFolder + "/" + std::string(name);
    if (path.size() > kPathLimit) path.resize(kPathLimit);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reply.sendText("<font color=#FF0000><b>File not found</b></font> - " + htmlEscape(path) + "<BR/>\n");
    } else {
        sendLines(reply, file);
    }
    reply.sendText("<BR/>\nEnd of file.<BR/>");
}
