#pragma once

#include <string_view>

// Content type of a web-application or "/html/" file by its ending (lower
// case, at least one character before the dot); empty when none matches.
std::string_view contentTypeByExtension(std::string_view name);

// Header of a frame-interface file by the last character of its path: png,
// gif, script or page; empty for any other character (no header at all).
std::string_view contentTypeByLastCharacter(std::string_view path);
