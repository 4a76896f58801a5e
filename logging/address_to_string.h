#pragma once

#include <cstddef>

// Writes the text form of an address into text (capacity characters with the
// terminating zero): family AF_INET with 4 address bytes, or AF_INET6 with 16.
// For any other family, or when the text does not fit, text is left as it was.
void addressToString(int family, const void* addressBytes, char* text, std::size_t capacity);
