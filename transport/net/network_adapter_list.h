#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TarvocomInstanceConfig;

// A network adapter that destinations can be bound to, by name.
struct NetworkAdapter {
    std::string name;
    std::string ipv4Address;   // first IPv4 address; empty when none
    std::string ipv6Address;   // first IPv6 address; empty when none
    uint32_t ipv6ScopeId = 0;  // needed to bind to a link-local IPv6 address
    int32_t index = -1;        // -1 in a lookup that found nothing
};

// The machine's adapters. The model takes one list at start-up for the
// interface option lists; every binding looks its name up in a fresh listing.
class NetworkAdapterList {
public:
    explicit NetworkAdapterList(TarvocomInstanceConfig* config) : config_(config) {}

    // Lists the adapters (failures are logged and give an empty list).
    std::vector<NetworkAdapter> listNetworkAdapters() const;
    void refresh();
    bool listed() const { return listed_; }
    const std::vector<NetworkAdapter>& adapters() const { return adapters_; }

    // Lists the adapters anew and returns the last one of that name that has an
    // address of the asked family; index -1 when none has.
    NetworkAdapter findByName(bool ipv6, const std::string& name) const;

private:
    TarvocomInstanceConfig* config_;
    bool listed_ = false;
    std::vector<NetworkAdapter> adapters_;
};
