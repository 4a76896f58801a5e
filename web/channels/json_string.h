#pragma once

#include <string>
#include <string_view>

// Appends text as the inside of a JSON string: quotes, backslashes and
// control characters escaped, and every byte that does not belong to a valid
// UTF-8 sequence written as the character of that code ("\u00ff"), so that
// the reply is valid JSON in valid UTF-8 whatever a setting or a request held.
void appendJsonString(std::string& out, std::string_view text);
