#pragma once

#include <cstddef>
#include <string_view>

// The length of a leading "/instance" and the decimal digits after it; 0
// when the path does not begin with "/instance".
std::size_t instancePrefixLength(std::string_view path);

// Takes a leading "/instance" and its decimal number off a request path and
// returns the zero-based instance index (number - 1 when positive, else 0).
// Only the digits are removed: "/instance-3/st" leaves "-3/st".
int stripInstancePrefix(const char*& path);
