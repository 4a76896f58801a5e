#pragma once

#include <cstddef>
#include <string_view>

// Writes source into out for the frame interface's pages, where a text ends
// up as HTML, often by way of a quoted script string: "&", "<", ">", the
// double quote and the apostrophe become character references, a backslash
// is doubled, a line feed becomes \n and a carriage return \r; every other
// byte is copied. At most limit characters are written and a replacement is
// written whole or not at all. Returns the count; out is zero-terminated.
std::size_t escapeFrameText(std::string_view source, char* out, std::size_t limit);
