#pragma once

#include "logging/repeat_limiter.h"
#include "transport/net/socket_manager.h"

#include <cstdint>
#include <string>
#include <vector>

// One receiver of the stream: a datagram socket aimed at the addresses that a
// host and port resolve to, optionally bound to a named adapter's address and
// marked for voice-class QoS. Built on the destination thread, then used by the
// send thread only.
class UdpDestination : public Networking::SocketManager {
public:
    static constexpr int kSendBufferBytes = 4000000;
    // DSCP 56 (CS7) in the upper six bits: the mark that Windows QoS gives
    // voice traffic, so a network set up for that encoder sees the same mark.
    static constexpr int kVoiceTrafficClass = 0xE0;

    explicit UdpDestination(TarvocomInstanceConfig* config) : SocketManager(config) {}

    // Resolves host and port once; a second call returns false. A failure is
    // posted and logged when reportFailure is set.
    bool resolve(const std::string& host, const std::string& port, bool reportFailure = true);
    // Creates the socket for the family of the first address (IPv6 as dual
    // stack) and sets its options; failures are reported, never fatal.
    void openSocket(bool useQos);
    // Binds the socket to the named adapter's first address of its family.
    void bindToInterface(const std::string& adapterName);
    // Sends to the first address that accepts the packet.
    void send(const uint8_t* data, uint32_t length);

private:
    void setSendBufferSize();
    void enableQos();
    void prepareSendAddresses();
    void reportSocketOption(const char* format);
    void reportAdapterNotFound(const std::string& adapterName);

    bool resolved_ = false;
    std::vector<Networking::SocketAddress> resolvedAddresses_; // as the resolver gave them
    std::vector<Networking::SocketAddress> sendAddresses_; // in the socket's own family
    bool warnWhenClosed_ = true;
    RepeatLimiter sendFailureThrottle_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter partialSendThrottle_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter noAddressThrottle_{RepeatLimiter::kMinuteNs, 1};
};
