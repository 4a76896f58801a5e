#pragma once

#include <cstddef>
#include <string_view>

// Position of the first occurrence of needle in text, letters compared
// without regard to case (ASCII); npos when there is none.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle);

// Whether a and b are the same text, letters compared without regard to case (ASCII).
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The value of the first header line called name (compared without regard to
// case; the name starts the line and the colon follows it at once), without
// leading blanks and up to the line end; empty when there is no such line.
// headAfterPath is the head from the end of the request path, so its first
// line, the rest of the request line, is never a header line.
std::string_view headerValue(std::string_view headAfterPath, std::string_view name);
