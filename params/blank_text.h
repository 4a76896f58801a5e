#pragma once

#include <string_view>

// Whether a typed text holds nothing but spaces, or nothing: a password or a
// key of spaces is no text to act on, so the button that takes it stays disabled.
inline bool isBlankText(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }
