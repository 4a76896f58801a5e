#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace test_decoder {

struct GpsStamp {
    uint32_t code = 0;        // second of the day, low 17 bits
    uint32_t offsetField = 0; // offset in sixteenths of a 192 kHz sample period (x 15.999985), 20 bits
};

// The header fields of one unprotected data packet and where its payload lies.
struct DataPacket {
    int format = 0;
    bool keyframe = false;
    bool difference = false;
    bool quadratureSilent = false;
    bool soundCard = false;
    std::optional<GpsStamp> stamp;
    std::optional<uint32_t> peakLevel; // format 3, only when the block peak is below 0.9995
    uint32_t sampleCounter = 0;
    uint32_t sampleCount = 0;
    std::size_t headerLength = 0;
    std::size_t length = 0; // header plus payload: what the encoder's rate feedback counted
    std::span<const uint8_t> payload;
};

// Nothing for a redundancy packet or a packet shorter than its header.
std::optional<DataPacket> parseDataPacket(std::span<const uint8_t> packet);

} // namespace test_decoder
