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
// The last line needs no line end, and CRs at its end are its line end; a line
// longer than 32767 characters comes in pieces of that size, each taken as a
// line of its own.
class SettingsLines {
public:
    explicit SettingsLines(std::string_view text);
    // The next line or piece, without its line end; false at the end of the text.
    bool next(std::string_view& line);
    // The number of the line the last next() gave, from 1, as an editor counts
    // lines: every piece of a long line has that line's number.
    int number() const { return number_; }

private:
    std::string_view rest_;
    char lineEnd_;
    int number_ = 0;
    bool lineGoesOn_ = false;
};

// Reads a settings-file text: lines and pieces as SettingsLines gives them; "[name]" starts a section
// ("[" without "]" the empty one); "key=value" splits at the first "=";
// a comment (";" or "#" first after any blanks) is never a setting, even
// with an "=" in it; nothing is trimmed; a repeated key keeps its last value.
IniMap parseSettingsText(std::string_view text);

// For a section line ("[" first), sets section to the name it starts (the
// empty one for "[" without "]") and returns true; else false.
bool readSectionLine(std::string_view line, std::string& section);

// Whether the reader takes the line as "key=value": it has an "=" and is
// neither a comment nor a section.
bool isSettingLine(std::string_view line);

// Whether the reader ignores the line (or piece) although it means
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
// written as a space, and a line is cut to 32765 characters.
std::string writeSettingsText(const IniMap& map);
