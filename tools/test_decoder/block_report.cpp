/*
 * Turns decoded blocks into a text line each, running totals, and a three-channel sample time line
 * that can be written to disk. The three consumers share no state and read the same DecodedBlock,
 * so one can be used without the others. Blocks must be appended in stream order, because the
 * silence for a loss goes in just before the block that reports it.
 */
#include "tools/test_decoder/block_report.h"

namespace test_decoder {

namespace {

constexpr uint32_t kCounterRate = 192000;
// Packets lost on a network leave gaps of a few seconds at most. A longer jump
// of the counter (a restarted encoder, a counter that went back and so wrapped,
// a stray datagram) starts a new time line: filling it would take gigabytes.
constexpr uint32_t kLongestFilledGap = 10 * kCounterRate;

const char* statusName(BlockStatus status)
{
    switch (status) {
    case BlockStatus::Decoded: return "decoded";
    case BlockStatus::WaitingForKeyframe: return "waiting";
    case BlockStatus::Malformed: return "malformed";
    case BlockStatus::NotData: return "not-data";
    }
    return "?";
}

} // namespace

void writeBlockLine(std::FILE* out, const DecodedBlock& block)
{
    // Without a header there is no counter or format to print, so this returns before the header
    // is dereferenced.
    if (!block.header) {
        std::fprintf(out, "packet not-data\n");
        return;
    }
    const DataPacket& h = *block.header;
    std::string rds;
    if (block.rds)
        for (uint8_t bit : block.rds->bits) rds += static_cast<char>('0' + bit);
    std::fprintf(out, "block %08x %s format=%d keyframe=%d n=%u energy=%a pilot=%u", h.sampleCounter,
                 statusName(block.status), h.format, block.keyframe ? 1 : 0, block.n,
                 static_cast<double>(block.audio.energy), block.pilotPhase.value_or(0));
    // The offset field is the offset in 192 kHz sample periods times 15.999985.
    if (h.stamp)
        std::fprintf(out, " stamp=%u+%.4f", h.stamp->code, static_cast<double>(h.stamp->offsetField / 15.999985f));
    if (block.lostSamples) std::fprintf(out, " lost=%u", block.lostSamples);
    std::fprintf(out, " rds=%s", rds.c_str());
    if (!block.message.empty()) std::fprintf(out, " (%s)", block.message.c_str());
    std::fprintf(out, "\n");
}

// Each comparison adds 0 or 1. NotData enters none of the status totals, and lostSamples takes the
// full loss even when append fills nothing for it.
void DecodeSummary::count(const DecodedBlock& block)
{
    decoded += block.status == BlockStatus::Decoded;
    waiting += block.status == BlockStatus::WaitingForKeyframe;
    malformed += block.status == BlockStatus::Malformed;
    lostSamples += block.lostSamples;
}

void DecodedAudio::append(const DecodedBlock& block, uint32_t codingRate)
{
    const uint32_t lost = block.lostSamples <= kLongestFilledGap ? block.lostSamples : 0;
    // The product needs 64 bits: 1920000 lost ticks at 48000 Hz make 92160000000, which over
    // 192000 gives 480000 samples. The division rounds down.
    const std::size_t gap = static_cast<std::size_t>(uint64_t{lost} * codingRate / kCounterRate);
    const bool decoded = block.status == BlockStatus::Decoded;
    // The same count goes into all three channels, since writeRaw bounds its index by left_ alone.
    for (auto* channel : {&left_, &right_, &quadrature_}) channel->insert(channel->end(), gap + (decoded ? 0 : block.n), 0.0);
    if (!decoded) return;
    left_.insert(left_.end(), block.audio.left.begin(), block.audio.left.end());
    right_.insert(right_.end(), block.audio.right.begin(), block.audio.right.end());
    quadrature_.insert(quadrature_.end(), block.audio.quadrature.begin(), block.audio.quadrature.end());
}

std::vector<float> DecodedAudio::toFloat(const std::vector<double>& samples)
{
    return std::vector<float>(samples.begin(), samples.end());
}

bool DecodedAudio::writeRaw(const std::string& path) const
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = true;
    for (std::size_t i = 0; i < left_.size() && ok; ++i) {
        const double frame[3] = {left_[i], right_[i], quadrature_[i]};
        ok = std::fwrite(frame, sizeof(double), 3, file) == 3;
    }
    // fclose stands first so that it runs even after a failed write; its result counts because
    // buffered data may fail only when flushed here.
    return std::fclose(file) == 0 && ok;
}

} // namespace test_decoder
