#include "logging/address_to_string.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

void addressToString(int family, const void* addressBytes, char* text, std::size_t capacity)
{
    if (family != AF_INET && family != AF_INET6) return;
    char rendered[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, addressBytes, rendered, sizeof rendered)) return;
    const std::size_t length = std::strlen(rendered);
    if (length >= capacity) return;
    std::memcpy(text, rendered, length + 1);
}
