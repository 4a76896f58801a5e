#include "params/settings_text.h"

#include <algorithm>
#include <initializer_list>

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isSectionLine(std::string_view line) { return line.starts_with('['); }

// A comment may hold an "=" ("; Port=8080 for the studio"); read as a setting
// it would be one nobody wrote.
bool isCommentOrBlank(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == ';' || line[first] == '#';
}

void readLine(IniMap& map, std::string& section, std::string_view line)
{
    if (readSectionLine(line, section) || !isSettingLine(line)) return;
    const std::size_t equals = line.find('=');
    map[section][std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
}
// The settings refuse texts with line breaks; should one reach the writer all
// the same, it stays inside its own line as a space. A line is also kept short
// enough, CR LF included, to be read back as a setting rather than dropped.
void appendLine(std::string& text, std::initializer_list<std::string_view> parts)
{
    std::size_t room = kLongestSettingLine - 2;
    for (std::string_view part : parts) {
        part = part.substr(0, room);
        room -= part.size();
        for (const char c : part) text += (c == '\r' || c == '\n') ? ' ' : c;
    }
    text += '\n';
}
} // namespace

// Editors that save UTF-8 may put a byte-order mark in front of the first
// section's name, which would otherwise hide that whole section.
// A CR that an LF file holds inside a line is shown by editors as a
// character of that line: ending the line there would hide the rest of it.
SettingsLines::SettingsLines(std::string_view text)
    : rest_(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text),
      lineEnd_(rest_.find('\n') == std::string_view::npos ? '\r' : '\n')
{
}

bool SettingsLines::next(std::string_view& line)
{
    if (rest_.empty()) return false;
    ++number_;
    const std::size_t end = std::min(rest_.find(lineEnd_), rest_.size());
    // Every CR before an LF belongs to the line end: a CR LF file converted
    // once more ends its lines CR CR LF; so do the CRs that end the last line
    // when no LF follows them.
    std::size_t length = end;
    if (lineEnd_ == '\n')
        while (length > 0 && rest_[length - 1] == '\r') --length;
    line = rest_.substr(0, length);
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    return true;
}

bool readSectionLine(std::string_view line, std::string& section)
{
    if (!isSectionLine(line)) return false;
    const std::size_t close = line.find(']');
    section = close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
    return true;
}

bool isSettingLine(std::string_view line)
{
    return !isCommentOrBlank(line) && !isSectionLine(line) && line.find('=') != std::string_view::npos &&
           line.size() <= kLongestSettingLine;
}

bool isTooLongForASetting(std::string_view line)
{
    return line.size() > kLongestSettingLine && !isCommentOrBlank(line) && !isSectionLine(line);
}

IniMap parseSettingsText(std::string_view text)
{
    IniMap map;
    std::string section;
    SettingsLines lines(text);
    for (std::string_view line; lines.next(line);) readLine(map, section, line);
    return map;
}

bool isStraySettingsLine(std::string_view line)
{
    if (isCommentOrBlank(line)) return false;
    if (isSectionLine(line)) return line.find(']') == std::string_view::npos;
    return line.find('=') == std::string_view::npos;
}

std::string_view lookupSetting(const IniMap& map, const std::string& section, const std::string& key,
                               std::string_view fallback)
{
    const auto s = map.find(section);
    if (s == map.end()) return fallback;
    const auto k = s->second.find(key);
    return k == s->second.end() ? fallback : std::string_view(k->second);
}

std::string writeSettingsText(const IniMap& map)
{
    std::string text;
    for (const auto& [section, values] : map) {
        appendLine(text, {"[", section, "]"});
        for (const auto& [key, value] : values) appendLine(text, {key, "=", value});
    }
    return text;
}
