/*
 * Renders addresses through a local buffer that fits either family, so the caller's text changes
 * only on success.
 */
#include "logging/address_to_string.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

void addressToString(int family, const void* addressBytes, char* text, std::size_t capacity)
{
    if (family != AF_INET && family != AF_INET6) return;
    char rendered[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, addressBytes, rendered, sizeof rendered)) return;
    const std::size_t length = std::strlen(rendered);
    // The terminating zero needs room too: 15 characters require a capacity of 16.
    if (length >= capacity) return;
    std::memcpy(text, rendered, length + 1);
}

std::string ipv4Text(uint32_t address)
{
    const in_addr bytes{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    addressToString(AF_INET, &bytes, text, sizeof text);
    return text;
}
