#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test_decoder {

// One main channel's state as a keyframe carries it: the newest reconstructed
// samples (oldest first), the power byte and the scale byte.
struct KeyframeChannel {
    std::array<uint8_t, 16> history{};
    int historyCount = 0;
    uint8_t power = 0;
    uint8_t scale = 0;
};

struct KeyframeBlock {
    uint8_t pilotLevel = 0;
    uint8_t rdsLevel = 0;
    uint32_t bitRate = 0; // kbit/s as announced, not limited to what the encoder works at
    bool rdsOnCosine = false;
    bool shortFields = false; // Plus
    bool vbr = false;
    std::array<KeyframeChannel, 2> channels;
    uint8_t noiseCode = 0;
    uint32_t maxRate = 0;
    std::vector<uint8_t> aux;
    std::size_t length = 0;
};

// The number of history samples the encoder of a stream format restores.
int keyframeHistoryCount(int format);

// Reads the keyframe block at the start of a payload; nothing, with the reason
// in error, when the bytes do not hold a complete block of this format.
std::optional<KeyframeBlock> parseKeyframe(std::span<const uint8_t> payload, int format, std::string& error);

// The VBR noise level a noise code stands for: the octave compression of the
// encoder undone, 32 down to 8192 (codes up to 32 are the level itself).
int noiseLevelFromCode(uint8_t code);

} // namespace test_decoder
