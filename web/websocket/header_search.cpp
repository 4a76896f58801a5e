#include "web/websocket/header_search.h"

#include <algorithm>

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

} // namespace

std::size_t findIgnoringCase(std::string_view text, std::string_view needle)
{
    const auto hit = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                 [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    return hit == text.end() && !needle.empty() ? std::string_view::npos
                                                : static_cast<std::size_t>(hit - text.begin());
}
