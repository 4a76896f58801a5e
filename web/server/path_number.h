#pragma once

// A decimal number in a request path as the routes read it: optional leading
// white space and one sign, digits up to the first other character, 0 without
// digits; held within the 32-bit range.
long readPathNumber(const char* text);
