#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_receiver {

struct Datagram {
    std::vector<uint8_t> bytes;
    int trafficClass = -1;  // IPv4 type of service or IPv6 traffic class; -1 when not reported
    std::string source;     // sender's address, numeric
    std::chrono::steady_clock::time_point arrival;
};

// Receives datagrams on one UDP socket on its own thread and keeps them.
class UdpReceiver {
public:
    // Binds to address ("127.0.0.1", "::1", "0.0.0.0", ...) and port (0 picks one).
    UdpReceiver(const std::string& address, uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool ok() const { return socket_ >= 0; }
    uint16_t port() const { return port_; }

    // Waits until at least count datagrams arrived; false at the timeout.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout);
    // Listens for `seconds`. With a positive firstWithin they count from the
    // first datagram, waited for at most that long, so that a sender slow to
    // start on a loaded machine still fills the whole listening time.
    void listen(std::chrono::seconds seconds, std::chrono::seconds firstWithin);
    std::vector<Datagram> datagrams() const;
    std::size_t size() const;

private:
    void receiveLoop();

    int socket_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Datagram> datagrams_;
    std::thread thread_;
};

} // namespace test_receiver
