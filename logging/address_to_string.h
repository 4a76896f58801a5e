#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the text form of an address into text (capacity characters with the
// terminating zero): family AF_INET with 4 address bytes, or AF_INET6 with 16.
// For any other family, or when the text does not fit, text is left as it was.
void addressToString(int family, const void* addressBytes, char* text, std::size_t capacity);

// The dotted text of an IPv4 address held as a number, its first octet in the
// most significant byte ("10.1.2.3").
std::string ipv4Text(uint32_t address);
