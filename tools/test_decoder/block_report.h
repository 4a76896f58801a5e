#pragma once

#include "tools/test_decoder/stream_decoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_decoder {

// One report line per block: counter, status, stream format, keyframe, samples,
// the block energy (as a hexadecimal float, exact), pilot phase, GPS stamp and
// the RDS data bits as a string of 0 and 1.
void writeBlockLine(std::FILE* out, const DecodedBlock& block);

struct DecodeSummary {
    std::size_t decoded = 0;
    std::size_t waiting = 0;
    std::size_t malformed = 0;
    uint64_t lostSamples = 0;
    void count(const DecodedBlock& block);
};

// The decoded audio of a run on the coding-rate time line: lost and undecodable
// blocks are silence of their length, so the channels stay aligned with the source.
// A counter jump longer than 10 s is a new start and fills nothing.
class DecodedAudio {
public:
    void append(const DecodedBlock& block, uint32_t codingRate);
    std::vector<float> leftFloat() const { return toFloat(left_); }
    std::vector<float> rightFloat() const { return toFloat(right_); }
    std::vector<float> quadratureFloat() const { return toFloat(quadrature_); }
    [[nodiscard]] bool writeRaw(const std::string& path) const;
    std::size_t size() const { return left_.size(); }

private:
    static std::vector<float> toFloat(const std::vector<double>& samples);

    std::vector<double> left_;
    std::vector<double> right_;
    std::vector<double> quadrature_;
};

} // namespace test_decoder
