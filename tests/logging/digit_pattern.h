#pragma once

#include <cctype>
#include <string>

// Whether text begins with pattern, where each '9' in the pattern stands for any
// digit ("9999-99-99" matches a date).
inline bool startsWithDigitPattern(const std::string& text, const std::string& pattern)
{
    if (text.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}
