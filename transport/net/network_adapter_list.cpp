/*
 * Turns the platform's interface list into adapter records; only refresh stores them, while a
 * lookup by name works on a new listing and leaves the stored one as it was.
 */
#include "transport/net/network_adapter_list.h"

#include "config/instance_config.h"
#include "platform/network_interfaces.h"

std::vector<NetworkAdapter> NetworkAdapterList::listNetworkAdapters() const
{
    std::vector<platform::NetworkInterface> interfaces;
    int error = 0;
    if (!platform::listNetworkInterfaces(interfaces, error)) {
        config_->getLogger().log(1, TarvoLogger::LogLevel::Error, "Call to getifaddrs failed with error ({})", error);
        return {};
    }
    std::vector<NetworkAdapter> adapters;
    adapters.reserve(interfaces.size());
    for (const auto& i : interfaces) adapters.push_back({i.name, i.ipv4Address, i.ipv6Address, i.ipv6ScopeId, i.index});
    return adapters;
}

void NetworkAdapterList::refresh()
{
    adapters_ = listNetworkAdapters();
    // Set after a failed listing too, so listed() can be true with no adapters.
    listed_ = true;
}

NetworkAdapter NetworkAdapterList::findByName(bool ipv6, const std::string& name) const
{
    NetworkAdapter result;
    for (const auto& adapter : listNetworkAdapters()) {
        const std::string& address = ipv6 ? adapter.ipv6Address : adapter.ipv4Address;
        // There is no early exit: a later match replaces an earlier one, and without a match index
        // keeps its default of -1.
        if (adapter.name == name && !address.empty()) result = adapter;
    }
    return result;
}
