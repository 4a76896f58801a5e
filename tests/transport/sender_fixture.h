#pragma once

#include "config/instance_config.h"
#include "tests/transport/captured_messages.h"
#include "tools/test_receiver/udp_receiver.h"
#include "transport/trp_sender.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// A real sender on loopback: the framer, its send and destination threads and
// UDP receivers written independently of it.
class SenderFixture {
public:
    SenderFixture() : messages(config), sender(std::make_unique<TRPSender>(&config)) {}

    int32_t addDestination(const std::string& host, uint16_t port, const std::string& interfaceName = "")
    {
        return sender->queueDestinationAdd(host, std::to_string(port), interfaceName, true);
    }

    // Sends data packets with a payload that numbers them, until the receiver
    // has count datagrams or the timeout passes.
    bool sendUntilReceived(test_receiver::UdpReceiver& receiver, std::size_t count,
                           std::chrono::milliseconds timeout = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (receiver.size() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            writeNumbered();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    void writeNumbered()
    {
        const uint32_t number = nextNumber++;
        std::vector<uint8_t> payload(64);
        std::memcpy(payload.data(), &number, sizeof number);
        writePayload(payload, payload.size());
    }

    // Writes a data packet of format 3 that carries the first length bytes of payload.
    void writePayload(const std::vector<uint8_t>& payload, std::size_t length)
    {
        sender->writePacket(payload.data(), 3, static_cast<uint32_t>(length), 2040, false, false, false, true, false, 0,
                            0, 0.5f);
    }

    TarvocomInstanceConfig config;
    CapturedMessages messages;
    std::unique_ptr<TRPSender> sender;
    uint32_t nextNumber = 0;
};
