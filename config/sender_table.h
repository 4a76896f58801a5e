#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>

// What the sender table tells about the stream's senders, each by its address text.
class SenderEvents {
public:
    virtual void senderAdded(const char* address) = 0;
    virtual void senderTimedOut(const char* address) = 0;
    virtual void senderReturned(const char* address) = 0;
    virtual void senderTableFull() = 0;

protected:
    ~SenderEvents() = default;
};

// The last ten senders seen by the receiving side. A sender is the IPv4
// address (any port) or the whole IPv6 socket address.
class SenderTable {
public:
    static constexpr int32_t kSize = 10;
    static constexpr int64_t kTimeoutNs = 5'000'000'000;

    // A packet from address arrived at now (monotonic nanoseconds).
    void packetReceived(const sockaddr_storage& address, int64_t now, SenderEvents& events);

private:
    struct Entry {
        sockaddr_storage address{};
        int64_t lastSeen = 0;
        bool inUse = false;
    };

    Entry* find(const sockaddr_storage& address);
    Entry* oldestFree();
    void timeOut(int64_t now, SenderEvents& events);

    std::array<Entry, kSize> entries_{};
};

// The address's text: "IP Family invalid" for a family other than IPv4 and IPv6.
void senderAddressText(const sockaddr_storage& address, char (&text)[65]);
