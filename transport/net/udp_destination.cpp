/*
 * Resolves a host and port, opens a datagram socket for the first address's family and sends
 * packets through it. Call order matters: resolve fills resolvedAddresses_ and the family,
 * openSocket derives the socket and sendAddresses_ from them, and bindToInterface needs that open
 * socket. A failed setup step leaves the object in place, and send discards packets while the
 * socket is closed. Failures in send on an open socket pass through throttles, because they can
 * repeat with every packet.
 */
#include "transport/net/udp_destination.h"

#include "config/instance_config.h"
#include "config/user_report.h"
#include "platform/error_text.h"
#include "transport/net/network_adapter_list.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

using Networking::SocketAddress;
using TarvoLogger::LogLevel;

namespace {

// Builds the IPv4-mapped form: ten zero bytes from the value initialisation, two bytes of 0xFF,
// then the four IPv4 bytes. The port is copied as it is, since both structures hold it in network
// byte order.
SocketAddress mappedToIpv6(const sockaddr_in& v4)
{
    SocketAddress out{};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = v4.sin_port;
    v6->sin6_addr.s6_addr[10] = 0xFF;
    v6->sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&v6->sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    out.length = sizeof(sockaddr_in6);
    return out;
}

// Reverses mappedToIpv6 by keeping the last four address bytes. It does not check the prefix, so
// the caller must first know that the address is mapped.
SocketAddress unmappedToIpv4(const sockaddr_in6& v6)
{
    SocketAddress out{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = v6.sin6_port;
    std::memcpy(&v4->sin_addr, &v6.sin6_addr.s6_addr[12], 4);
    out.length = sizeof(sockaddr_in);
    return out;
}

int setIntOption(int socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, &value, sizeof value);
}

// The socket address (port 0) of an adapter's address text; false when the
// text is no address of the family.
bool localAddress(bool ipv6, const std::string& addressText, uint32_t scopeId, SocketAddress& local)
{
    // The port is not written in either branch, so local must arrive zeroed for the bind to get
    // port 0.
    if (ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&local.storage);
        v6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, addressText.c_str(), &v6->sin6_addr) != 1) return false;
        // A link-local address is only unique together with its interface.
        if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) v6->sin6_scope_id = scopeId;
        local.length = sizeof(sockaddr_in6);
        return true;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local.storage);
    v4->sin_family = AF_INET;
    if (inet_pton(AF_INET, addressText.c_str(), &v4->sin_addr) != 1) return false;
    local.length = sizeof(sockaddr_in);
    return true;
}

} // namespace

bool UdpDestination::resolve(const std::string& host, const std::string& port, bool reportFailure)
{
    // Only a success sets the flag, so a failed lookup can be tried again.
    if (resolved_) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver can return one entry per type, which would repeat
    // addresses in the list.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (result != 0) {
        // EAI_SYSTEM means that the real cause is in errno, so errno is read before the reporting
        // calls can change it.
        const std::string text = result == EAI_SYSTEM ? platform::errorText(errno) : gai_strerror(result);
        if (reportFailure) {
            config_->guiMessages.post(GuiMessageKind::Error, "Failed getting address info: {} (host \"{}\")", text,
                                      host);
            config_->getLogger().log(1, LogLevel::Error, "Failed getting address info: {} (host \"{}\")", text, host);
        }
        return false;
    }
    for (const addrinfo* item = list; item; item = item->ai_next) {
        SocketAddress address{};
        // Copied because ai_addr points into the list that freeaddrinfo releases.
        std::memcpy(&address.storage, item->ai_addr, item->ai_addrlen);
        address.length = item->ai_addrlen;
        resolvedAddresses_.push_back(address);
    }
    freeaddrinfo(list);
    resolved_ = true;
    // A successful lookup gives at least one entry, so front() is valid. Its family decides the
    // socket's, even if later entries differ.
    addressFamily_ = resolvedAddresses_.front().storage.ss_family == AF_INET6 ? kFamilyIpv6 : kFamilyIpv4;
    return true;
}

void UdpDestination::reportSocketOption(const char* format)
{
    // Saved first, because posting and logging may change errno before it is used.
    const int error = errno;
    config_->guiMessages.post(GuiMessageKind::Error, fmt::runtime(format), platform::errorText(error), error);
    config_->getLogger().log(1, LogLevel::Error, fmt::runtime(format), platform::errorText(error), error);
}

void UdpDestination::reportAdapterNotFound(const std::string& adapterName)
{
    config_->guiMessages.post(GuiMessageKind::Error, "Failed to bind to interface {}, interface not found", adapterName);
    config_->getLogger().log(1, LogLevel::Error, "Failed to bind to interface {}, interface not found", adapterName);
}

void UdpDestination::openSocket(bool useQos)
{
    // Opening again replaces the socket rather than leaking it.
    closeSocket();
    // closeSocket leaves this flag alone, and the new socket has no binding yet.
    isBound_ = false;
    socketHandle_ = ::socket(addressFamily_ == kFamilyIpv4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // An IPv6 socket can be limited to IPv6 by default, so the limit is lifted to reach mapped
    // IPv4 addresses. If that fails, an IPv4 socket takes its place, and IPv6 addresses other than
    // mapped ones drop out.
    if (socketHandle_ >= 0 && addressFamily_ == kFamilyIpv6 &&
        setIntOption(socketHandle_, IPPROTO_IPV6, IPV6_V6ONLY, 0) != 0) {
        const int error = errno;
        config_->guiMessages.post(GuiMessageKind::Warning,
                                  "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {} ({})",
                                  platform::errorText(error), error);
        config_->getLogger().log(1, LogLevel::Warning,
                                 "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {} ({})",
                                 platform::errorText(error), error);
        closeSocket();
        addressFamily_ = kFamilyIpv4;
        socketHandle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    // Runs after the fallback, because the addresses must match the final family.
    prepareSendAddresses();
    // A socket that could not be created stays closed: sends then report it once.
    if (socketHandle_ < 0) return;
    isOpen_ = true;
    if (setIntOption(socketHandle_, SOL_SOCKET, SO_REUSEADDR, 1) != 0)
        reportSocketOption("Failed to enable SO_REUSEADDR {} ({})");
    if (setIntOption(socketHandle_, SOL_SOCKET, SO_BROADCAST, 1) != 0)
        reportSocketOption("Failed to enable SO_BROADCAST {} ({})");
    setSendBufferSize();
    if (useQos) enableQos();
}

// An IPv6 socket reaches IPv4 addresses through their mapped form; an IPv4
// socket can use only IPv4 addresses (and mapped ones).
void UdpDestination::prepareSendAddresses()
{
    // Cleared so that opening again does not add the addresses twice.
    sendAddresses_.clear();
    for (const SocketAddress& address : resolvedAddresses_) {
        const bool isV4 = address.storage.ss_family == AF_INET;
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.storage);
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
        // Resolver order is kept. For one plain IPv6 and one IPv4 address, an IPv6 socket gets
        // both, the second mapped; an IPv4 socket gets only the second.
        if (addressFamily_ == kFamilyIpv6)
            sendAddresses_.push_back(isV4 ? mappedToIpv6(v4) : address);
        else if (isV4)
            sendAddresses_.push_back(address);
        else if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            sendAddresses_.push_back(unmappedToIpv4(v6));
    }
}

void UdpDestination::setSendBufferSize()
{
    // Linux caps this silently at the system limit, so success does not prove the full size.
    if (setIntOption(socketHandle_, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes) == 0) return;
    const int error = errno;
    config_->guiMessages.post(GuiMessageKind::Error, "Failed to set socket send buffer size to {} bytes: {} ({})",
                              kSendBufferBytes, platform::errorText(error), error);
    config_->getLogger().log(1, LogLevel::Error, "Failed to set socket send buffer size to {} bytes: {} ({})",
                             kSendBufferBytes, platform::errorText(error), error);
}

// Marks the packets with the voice class; on a dual-stack socket both the IPv6
// traffic class and the IPv4 type of service (for mapped addresses) are set.
void UdpDestination::enableQos()
{
    bool failed = setIntOption(socketHandle_, IPPROTO_IP, IP_TOS, kVoiceTrafficClass) != 0;
    // The call stands to the left of the || so that it runs even when the IPv4 option has failed.
    if (addressFamily_ == kFamilyIpv6)
        failed = setIntOption(socketHandle_, IPPROTO_IPV6, IPV6_TCLASS, kVoiceTrafficClass) != 0 || failed;
    if (!failed) return;
    const int error = errno;
    config_->getLogger().log(1, LogLevel::Warning, "Failed to enable QoS: {} ({})", platform::errorText(error), error);
}

// A failure past the open check leaves the socket open, so send still tries to deliver packets
// without the requested binding.
void UdpDestination::bindToInterface(const std::string& adapterName)
{
    if (!isOpen_) {
        config_->guiMessages.post(GuiMessageKind::Warning, "Socket not open, cannot bind to interface");
        config_->getLogger().log(1, LogLevel::Warning, "Socket not open, cannot bind to interface");
        return;
    }
    const bool ipv6 = addressFamily_ == kFamilyIpv6;
    const NetworkAdapter adapter = NetworkAdapterList(config_).findByName(ipv6, adapterName);
    if (adapter.index < 0) {
        reportAdapterNotFound(adapterName);
        return;
    }
    // findByName skips adapters without an address of this family, so the text is not empty here.
    const std::string& addressText = ipv6 ? adapter.ipv6Address : adapter.ipv4Address;
    SocketAddress local{};
    // A text that is no address of the family would leave the wildcard
    // address, and the bind would then succeed on every adapter.
    if (!localAddress(ipv6, addressText, adapter.ipv6ScopeId, local)) {
        reportAdapterNotFound(adapterName);
        return;
    }
    // Port 0 lets the system pick a free source port.
    if (::bind(socketHandle_, reinterpret_cast<const sockaddr*>(&local.storage), local.length) == 0) {
        config_->getLogger().log(1, LogLevel::Info, "UDP destination now bound to {} / {}", adapterName, addressText);
        isBound_ = true;
        return;
    }
    const int error = errno;
    config_->guiMessages.post(GuiMessageKind::Error, "Failed to bind to {}/{}: {} ({})", adapterName, addressText,
                              platform::errorText(error), error);
    config_->getLogger().log(1, LogLevel::Error, "Failed to bind to {}/{}: {} ({})", adapterName, addressText,
                             platform::errorText(error), error);
}

void UdpDestination::send(const uint8_t* data, uint32_t length)
{
    if (!isOpen_) {
        if (warnWhenClosed_)
            config_->getLogger().log(1, LogLevel::Warning, "Discarding packets to send, socket is not open");
        // Gives one warning per closed spell: cleared here, set again by the first send on an open
        // socket.
        warnWhenClosed_ = false;
        return;
    }
    warnWhenClosed_ = true;
    // Can happen when the socket fell back to IPv4 and the host has only unmapped IPv6 addresses.
    if (sendAddresses_.empty()) {
        logLimited(noAddressThrottle_, config_->getLogger(), LogLevel::Warning,
                   "Trying to send data to invalid UDP destination");
        return;
    }
    ssize_t sent = -1;
    int error = 0;
    for (const SocketAddress& address : sendAddresses_) {
        sent = ::sendto(socketHandle_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address.storage),
                        address.length);
        // Later addresses are fallbacks, not extra receivers. Success means only that the system
        // took the packet; if all fail, error holds the last failure for the report.
        if (sent >= 0) break;
        error = errno;
    }
    if (sent < 0) {
        reportToUserLimited(sendFailureThrottle_, config_, GuiMessageKind::Warning, LogLevel::Warning,
                            "Error sending data to socket! {} ({})", platform::errorText(error), error);
        return;
    }
    // Compared only after the negative case has returned: -1 cast to uint32_t is 4294967295 and
    // would pass as a full send.
    if (static_cast<uint32_t>(sent) < length)
        reportToUserLimited(partialSendThrottle_, config_, GuiMessageKind::Error, LogLevel::Error,
                            "Packet only sent partially - sent {} of {} bytes", sent, length);
}
