#pragma once

// Takes a leading "/instance" and its decimal number off a request path and
// returns the zero-based instance index (number - 1 when positive, else 0).
// Only the digits are removed: "/instance-3/st" leaves "-3/st".
int stripInstancePrefix(const char*& path);
