/*
 * Lets tests look at framed packets without a network: the sink override stores what the framer
 * puts out, data and redundancy alike, in the order it comes. A test calls write and then inspects
 * packets or redundancyPackets.
 */
#pragma once

#include "config/instance_config.h"
#include "tests/transport/captured_messages.h"
#include "transport/trp_sender.h"

#include <memory>
#include <random>
#include <vector>

// A framer whose packets are captured in order instead of being queued.
class FramerFixture {
public:
    struct Packet {
        std::vector<uint8_t> bytes;
        int64_t sampleCounter;
        TRP::Priority priority;
    };

    FramerFixture(int k, int m) : messages(config)
    {
        setRedundancy(k, m);
        framer = std::make_unique<TRPSender>(&config);
        // The lambda keeps this, so the fixture must stay at its address. The bytes are copied and
        // remain valid whatever becomes of the framer's buffer.
        framer->setSinkOverride([this](const uint8_t* p, uint32_t length, int64_t counter, TRP::Priority priority) {
            packets.push_back({std::vector<uint8_t>(p, p + length), counter, priority});
        });
    }

    void setRedundancy(int k, int m)
    {
        config.stream.redundancyDelay = k;
        config.stream.redundancyOverhead = m;
    }

    // Frames a block of random payload bytes; returns the packet's length.
    uint32_t write(uint32_t payloadLength, int32_t format = 3)
    {
        std::vector<uint8_t> payload(payloadLength);
        for (auto& byte : payload) byte = static_cast<uint8_t>(random());
        return framer->writePacket(payload.data(), format, payloadLength, 2040, false, false, false, true, false, 0, 0,
                                   0.5f);
    }

    std::vector<Packet> redundancyPackets() const
    {
        std::vector<Packet> out;
        for (const auto& p : packets)
            if (p.priority == TRP::Priority::Low) out.push_back(p);
        return out;
    }

    // Declared first because messages and framer refer to it: it is built before them and
    // destroyed after them.
    TarvocomInstanceConfig config;
    CapturedMessages messages;
    std::unique_ptr<TRPSender> framer;
    std::vector<Packet> packets;
    // The fixed seed gives the same payloads in each run, so a failure can be repeated.
    std::mt19937 random{12345};
};
