/*
 * Takes datagrams off a bound UDP socket on a background thread and stores each with its traffic
 * class, numeric source and arrival time. The constructor starts the thread only once the socket
 * is bound, so a failed setup leaves no thread and a negative descriptor. The loop appends under
 * the mutex and signals the condition variable; the waiting and reading methods take the same
 * mutex from the caller's thread.
 */
#include "tools/test_receiver/udp_receiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace test_receiver {

namespace {

// Also bounds how long an idle loop takes to notice that it should stop, about 50 ms.
constexpr int kPollMs = 50;
constexpr int kReceiveBuffer = 8 * 1024 * 1024;

std::string numericAddress(const sockaddr_storage& address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    return host;
}

int trafficClassOf(msghdr& message)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        const bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS;
        const bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS;
        // IPv4 delivers the value as one byte, IPv6 as an int, so each is read at its own width.
        if (v4) return *reinterpret_cast<const uint8_t*>(CMSG_DATA(c));
        if (v6) {
            int value = 0;
            std::memcpy(&value, CMSG_DATA(c), sizeof value);
            return value;
        }
    }
    return -1;
}

} // namespace

UdpReceiver::UdpReceiver(const std::string& address, uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric addresses only: a host name fails here without a lookup and leaves the socket at -1.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* list = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return;
    const int family = list->ai_family;
    socket_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (socket_ >= 0) {
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
        if (family == AF_INET6) setsockopt(socket_, IPPROTO_IPV6, IPV6_RECVTCLASS, &on, sizeof on);
        else setsockopt(socket_, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    }
    if (socket_ >= 0 && ::bind(socket_, list->ai_addr, list->ai_addrlen) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
    freeaddrinfo(list);
    if (socket_ < 0) return;
    // Reads the port back from the socket, since a request for port 0 lets the kernel choose.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    thread_ = std::thread([this] { receiveLoop(); });
}

UdpReceiver::~UdpReceiver()
{
    // The join comes before the close, so the loop never polls a descriptor that is already
    // closed.
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

void UdpReceiver::receiveLoop()
{
    std::vector<uint8_t> buffer(65536);
    while (running_) {
        pollfd descriptor{socket_, POLLIN, 0};
        if (poll(&descriptor, 1, kPollMs) <= 0) continue;
        // Set up afresh each round because recvmsg overwrites the name and control lengths.
        sockaddr_storage source{};
        iovec part{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(socket_, &message, 0);
        // An empty datagram gives 0 and is kept.
        if (received < 0) continue;
        Datagram datagram{std::vector<uint8_t>(buffer.begin(), buffer.begin() + received), trafficClassOf(message),
                          numericAddress(source, message.msg_namelen), std::chrono::steady_clock::now()};
        std::lock_guard lock(mutex_);
        datagrams_.push_back(std::move(datagram));
        arrived_.notify_all();
    }
}

bool UdpReceiver::waitFor(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The count runs from construction, so datagrams already stored satisfy it at once.
    return arrived_.wait_for(lock, timeout, [&] { return datagrams_.size() >= count; });
}

void UdpReceiver::listen(std::chrono::seconds seconds, std::chrono::seconds firstWithin)
{
    // The result is ignored: with 5 s and a 10 s limit, a first datagram after 2 s ends the call
    // at about 7 s, none at all at about 15 s.
    if (firstWithin.count() > 0) waitFor(1, firstWithin);
    std::this_thread::sleep_for(seconds);
}

std::vector<Datagram> UdpReceiver::datagrams() const
{
    std::lock_guard lock(mutex_);
    return datagrams_;
}

std::size_t UdpReceiver::size() const
{
    std::lock_guard lock(mutex_);
    return datagrams_.size();
}

} // namespace test_receiver
