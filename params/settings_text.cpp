#include "params/settings_text.h"

#include <algorithm>

namespace {
constexpr std::size_t kLinePiece = 32767;

void readLine(IniMap& map, std::string& section, std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
        const std::size_t close = line.find(']');
        section = close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    map[section][std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
}
} // namespace

IniMap parseSettingsText(std::string_view text)
{
    IniMap map;
    std::string section;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::size_t piece = std::min(end, kLinePiece);
        readLine(map, section, text.substr(0, piece));
        text.remove_prefix(piece);
    }
    return map;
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
        text += '[';
        text += section;
        text += "]\n";
        for (const auto& [key, value] : values) {
            text += key;
            text += '=';
            text += value;
            text += '\n';
        }
    }
    return text;
}
