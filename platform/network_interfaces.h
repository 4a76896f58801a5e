#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One network interface of the machine with its first address of each family.
struct NetworkInterface {
    std::string name;           // the interface name, e.g. "eth0"
    std::string ipv4Address;    // dotted decimal; empty when it has none
    std::string ipv6Address;    // standard colon form without scope; empty when it has none
    uint32_t ipv6ScopeId = 0;   // non-zero for a link-local first IPv6 address
    int32_t index = 0;          // the kernel's interface index
};

// Lists every interface in the order the system reports them (getifaddrs).
// On failure returns false and leaves the errno value in error.
bool listNetworkInterfaces(std::vector<NetworkInterface>& out, int& error);

} // namespace platform
