/*
 * Folds the system's list, which can hold several items for one interface, into one entry per
 * interface name. The walk finds or appends the entry for each item, then lets the item's address
 * fill the field of its family if that is still empty. An address of neither IP family adds
 * nothing beyond the entry itself.
 */
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace platform {

namespace {

// The reference points into list, so a later call that appends may leave it dangling.
NetworkInterface& entryFor(std::vector<NetworkInterface>& list, const char* name)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const NetworkInterface& e) { return e.name == name; });
    if (found != list.end()) return *found;
    NetworkInterface entry;
    entry.name = name;
    entry.index = static_cast<int32_t>(if_nametoindex(name));
    list.push_back(entry);
    return list.back();
}

void takeAddress(NetworkInterface& entry, const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET && entry.ipv4Address.empty()) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) entry.ipv4Address = text;
    } else if (address->sa_family == AF_INET6 && entry.ipv6Address.empty()) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) entry.ipv6Address = text;
        entry.ipv6ScopeId = v6->sin6_scope_id;
    }
}

} // namespace

bool listNetworkInterfaces(std::vector<NetworkInterface>& out, int& error)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = errno;
        return false;
    }
    // Cleared only once getifaddrs has succeeded: on failure the caller's list stays as it was.
    out.clear();
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        NetworkInterface& entry = entryFor(out, item->ifa_name);
        // ifa_addr may be null; the interface is listed all the same.
        if (item->ifa_addr) takeAddress(entry, item->ifa_addr);
    }
    freeifaddrs(list);
    return true;
}

} // namespace platform
