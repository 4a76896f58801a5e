#pragma once

#include "platform/non_copyable.h"

#include <sys/socket.h>

#include <cstdint>

class TarvocomInstanceConfig;

namespace Networking {

// A socket address of either family with its length.
struct SocketAddress {
    sockaddr_storage storage;
    socklen_t length;
};

// Owns one datagram socket and closes it with the object.
class SocketManager : NonCopyable {
public:
    static constexpr int32_t kFamilyIpv4 = 1;
    static constexpr int32_t kFamilyIpv6 = 2;

    explicit SocketManager(TarvocomInstanceConfig* config) : config_(config) {}
    virtual ~SocketManager() { closeSocket(); }

    bool isOpen() const { return isOpen_; }
    bool isBound() const { return isBound_; }
    int32_t addressFamily() const { return addressFamily_; }

protected:
    void closeSocket();

    TarvocomInstanceConfig* config_;
    bool isBound_ = false;
    bool isOpen_ = false;
    int32_t addressFamily_ = 0;
    int socketHandle_ = -1;
};

} // namespace Networking
