#pragma once

#include <map>
#include <string>
#include <string_view>

// The settings file in memory: section name -> key -> value, ordered by bytes.
using IniMap = std::map<std::string, std::map<std::string, std::string>>;

// Reads a settings-file text: a leading UTF-8 byte-order mark is skipped; lines end at LF and lose any trailing CR and LF
// characters; a line longer than 32767 characters is read in pieces of that
// size; "[name]" starts a section ("[" without "]" the empty one); "key=value"
// splits at the first "="; nothing is trimmed; a repeated key keeps its last value.
IniMap parseSettingsText(std::string_view text);

// The value under section and key, or fallback.
std::string_view lookupSetting(const IniMap& map, const std::string& section, const std::string& key,
                               std::string_view fallback);

// Sections in byte order, each followed by its "key=value" lines in byte order; LF line ends.
// Nothing starts a line of its own: a CR or LF inside a name or value is
// written as a space, and a line is cut to 32765 characters.
std::string writeSettingsText(const IniMap& map);
