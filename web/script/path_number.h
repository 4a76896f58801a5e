#pragma once

#include <cstdint>
#include <string_view>

// The decimal number at the start of text, after blanks and a sign, as the
// request paths carry them; 0 when there is none. A number beyond the 32-bit
// range saturates, so that it can never name a session or a group.
int32_t leadingNumber(std::string_view text);

// The number right after the first `mark` of text, or 0 when text has no mark.
int32_t numberAfter(std::string_view text, char mark);
