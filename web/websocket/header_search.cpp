/*
 * Searches request head text without copying it: the views returned point into the caller's text,
 * which must outlive them. Both comparison and header lookup rest on one case-folding search,
 * which folds only A to Z and so does not depend on the locale.
 */
#include "web/websocket/header_search.h"

#include <algorithm>

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::size_t findIgnoringCase(std::string_view text, std::string_view needle)
{
    const auto hit = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                 [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    // An empty needle matches at 0 even in empty text, where hit equals the end and would
    // otherwise read as a miss.
    return hit == text.end() && !needle.empty() ? std::string_view::npos
                                                : static_cast<std::size_t>(hit - text.begin());
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // With equal sizes a match can only start at 0 and cover the whole text.
    return a.size() == b.size() && findIgnoringCase(a, b) == 0;
}

std::string_view headerValue(std::string_view headAfterPath, std::string_view name)
{
    std::size_t lineStart = headAfterPath.find('\n');
    while (lineStart != std::string_view::npos) {
        std::string_view line = headAfterPath.substr(lineStart + 1);
        line = line.substr(0, line.find('\n'));
        // The strict size test keeps the colon's index inside the line.
        if (line.size() > name.size() && line[name.size()] == ':' && findIgnoringCase(line.substr(0, name.size()), name) == 0) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || isBlank(value.back()))) value.remove_suffix(1);
            return value;
        }
        lineStart = headAfterPath.find('\n', lineStart + 1);
    }
    return {};
}
