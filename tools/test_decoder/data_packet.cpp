/*
 * Splits one data packet into its header fields and its payload, reading the header as a run of
 * bits that starts at the second byte. The optional stamp and peak fields shift whatever follows
 * them, so the reads must keep this order. A read that runs out of bytes ends the parse with no
 * result, never with a half-filled packet.
 */
#include "tools/test_decoder/data_packet.h"

#include "tools/test_decoder/bit_reader.h"

namespace test_decoder {

namespace {

constexpr uint32_t kKeyframeFlag = 0x40;
constexpr uint32_t kDifferenceFlag = 0x20;
constexpr uint32_t kQuadratureSilentFlag = 0x10;
constexpr uint32_t kSoundCardFlag = 0x02;
constexpr uint32_t kStampFlag = 0x01;

} // namespace

std::optional<DataPacket> parseDataPacket(std::span<const uint8_t> packet)
{
    if (packet.size() < 2 || (packet[1] & 0x80)) return {};
    DataPacket p;
    p.format = packet[0];
    BitReader bits(packet.subspan(1));
    uint32_t flags = 0;
    // Format 0 has no stamp flag: its flag field is 7 bits long.
    if (p.format == 0) {
        if (!bits.read(7, flags)) return {};
        // Lines the 7 bits up with the 8-bit masks: a field of 0x20 becomes 0x40, the keyframe
        // flag.
        flags <<= 1;
    } else if (!bits.read(8, flags)) {
        return {};
    }
    p.keyframe = flags & kKeyframeFlag;
    p.difference = flags & kDifferenceFlag;
    p.quadratureSilent = flags & kQuadratureSilentFlag;
    p.soundCard = flags & kSoundCardFlag;
    if (p.format >= 1 && (flags & kStampFlag)) {
        GpsStamp stamp;
        if (!bits.read(17, stamp.code) || !bits.read(20, stamp.offsetField)) return {};
        p.stamp = stamp;
    }
    if (p.format >= 3) {
        uint32_t peakFlag = 0;
        if (!bits.readBit(peakFlag)) return {};
        if (peakFlag) {
            uint32_t level = 0;
            if (!bits.read(11, level)) return {};
            p.peakLevel = level;
        }
    }
    if (!bits.read(32, p.sampleCounter) || !bits.read(16, p.sampleCount)) return {};
    // The 1 is the format byte, which the bit reader never saw. In format 1 without a stamp the
    // reader takes 8 + 32 + 16 = 56 bits, so the header is 8 bytes.
    p.headerLength = 1 + bits.bytesUsed();
    p.length = packet.size();
    p.payload = packet.subspan(p.headerLength);
    return p;
}

} // namespace test_decoder
