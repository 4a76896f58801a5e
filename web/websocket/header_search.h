#pragma once

#include <cstddef>
#include <string_view>

// Position of the first occurrence of needle in text, letters compared
// without regard to case (ASCII); npos when there is none.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle);
