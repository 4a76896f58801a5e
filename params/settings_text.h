#pragma once

#include <map>
#include <string>
#include <string_view>

// The settings file in memory: section name -> key -> value, ordered by bytes.
using IniMap = std::map<std::string, std::map<std::string, std::string>>;

// The lines of a settings-file text as the reader takes them: a leading UTF-8
// byte-order mark is skipped; lines end as an editor shows them: in a text
// with any LF, at LF with every CR right before it (CR LF, CR CR LF), a
// lone CR being a character of its line; in a text without LF, at each CR.
// The last line needs no line end, and CRs at its end are its line end. A
// line is one line whatever its length: it is a view into the text, never a
// copy, so a long one costs no memory of its own.
class SettingsLines {
public:
    explicit SettingsLines(std::string_view text);
    // The next line, without its line end; false at the end of the text.
    bool next(std::string_view& line);
    // The number of the line the last next() gave, from 1, as an editor counts lines.
    int number() const { return number_; }

private:
    std::string_view rest_;
    char lineEnd_;
    int number_ = 0;
};

// The longest line, its line end aside, that is read as a setting: more than
// the longest value any setting takes, and what the writer keeps within.
constexpr std::size_t kLongestSettingLine = 32767;

// Reads a settings-file text: lines as SettingsLines gives them; "[name]" starts a section
// ("[" without "]" the empty one); "key=value" splits at the first "=";
// a comment (";" or "#" first after any blanks) is never a setting, even
// with an "=" in it, whatever its length; a line longer than
// kLongestSettingLine is no setting (isTooLongForASetting); nothing is
// trimmed; a repeated key keeps its last value.
IniMap parseSettingsText(std::string_view text);

// For a section line ("[" first), sets section to the name it starts (the
// empty one for "[" without "]") and returns true; else false.
bool readSectionLine(std::string_view line, std::string& section);

// Whether the reader takes the line as "key=value": it has an "=", is
// neither a comment nor a section, and is at most kLongestSettingLine long.
bool isSettingLine(std::string_view line);

// Whether the line is dropped whole for its length: longer than
// kLongestSettingLine and neither blank, a comment nor a section. No setting
// takes a value that long, and a value kept in memory stays bounded.
bool isTooLongForASetting(std::string_view line);

// Whether the reader ignores the line although it means
// something to whoever wrote it: it is neither blank (spaces and tabs only),
// a comment (";" or "#" first after any blanks), a section nor "key=value".
// A "[" without its "]" is one too: the settings after it would fall into
// the section without a name.
bool isStraySettingsLine(std::string_view line);

// The value under section and key, or fallback.
std::string_view lookupSetting(const IniMap& map, const std::string& section, const std::string& key,
                               std::string_view fallback);

// Sections in byte order, each followed by its "key=value" lines in byte order; LF line ends.
// Nothing starts a line of its own: a CR or LF inside a name or value is
// written as a space, and a line is cut to 32765 characters, so that with its
// CR LF it stays within kLongestSettingLine.
std::string writeSettingsText(const IniMap& map);
