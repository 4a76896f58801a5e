/*
 * Collects copies of sent packets into a group and, when it is full, sends m redundancy packets
 * computed from them. store fills the slots and closes the group; sendRedundancy then pads the
 * copies to one block size, encodes them and passes each recovery block with its header to the
 * sink. The group is reset afterwards even if encoding failed, so a failure costs the redundancy
 * of that group only.
 */
#include "transport/fec/redundancy_group.h"

#include "config/instance_config.h"
#include "config/user_report.h"
#include "transport/bit_writer.h"
#include "transport/fec/cauchy_matrix.h"
#include "transport/trp_packet.h"

#include <algorithm>
#include <cstring>

using TarvoLogger::LogLevel;

// Writes 11 bytes: the format byte, then 80 bits. The leading flag shifts every later field by one
// bit, and the 7 zero bits at the end fill the last byte.
void writeRedundancyHeader(uint8_t* out, int32_t streamFormat, uint32_t firstCounter, uint32_t sampleCount,
                           int j, int k, int m)
{
    out[0] = static_cast<uint8_t>(streamFormat);
    BitWriter bits(out + 1);
    bits.putFlag(true);
    bits.put(firstCounter, 32);
    bits.put(sampleCount & 0xFFFFu, 16);
    bits.put(static_cast<uint32_t>(j) & 0xFFu, 8);
    bits.put(static_cast<uint32_t>(k) & 0xFFu, 8);
    bits.put(static_cast<uint32_t>(m) & 0xFFu, 8);
    bits.put(0, 7);
}

RedundancyGroup::RedundancyGroup(TarvocomInstanceConfig* config, PacketSink sink)
    : config_(config), sink_(std::move(sink))
{
    // These pointers lead into the object's own slots, so they would be wrong in a copied or moved
    // group.
    for (int i = 0; i < kSlots; ++i) dataBlocks_[i] = slots_[i].data;
    cauchy::prepareMatrices();
}

void RedundancyGroup::reset()
{
    maxLength_ = 0;
    count_ = 0;
}

void RedundancyGroup::store(const uint8_t* packet, uint32_t length, uint64_t sampleCounter, uint32_t sampleCount)
{
    // Read anew for each packet, so a changed setting acts within a running group: if the delay
    // drops from 10 to 4 while 6 packets are stored, the next one closes the group with 7.
    k_ = config_->stream.redundancyDelay.load();
    m_ = config_->stream.redundancyOverhead.load();
    if (k_ <= 0 || m_ <= 0 || m_ > kSlots) {
        // A group with a gap in its counters could not be decoded: start afresh
        // when redundancy comes back.
        reset();
        return;
    }
    maxLength_ = std::max(maxLength_, length);
    PacketSlot& slot = slots_[count_];
    std::memcpy(slot.data, packet, std::min<uint32_t>(length, kBlockBytes));
    slot.length = length;
    // The header names the group by its first packet's counter, while the sample count comes from
    // the packet that closes it.
    if (count_ == 0) startCounter_ = sampleCounter;
    ++count_;
    if (count_ >= k_ || count_ == kSlots) {
        sendRedundancy(sampleCount);
        reset();
    }
}

// The copy of a packet shorter than the block gets its pad length P in its
// last one or two bytes, and the number of those bytes in bits 2-3 of byte 1,
// so that a rebuilt block gives back the packet.
void RedundancyGroup::padSlot(PacketSlot& slot, uint32_t blockSize)
{
    if (slot.length >= blockSize) return;
    const uint32_t pad = blockSize - slot.length;
    const uint8_t padBytes = pad <= 255 ? 1 : 2;
    // Clears what an earlier, longer packet left in the slot. A pad of 4 then ends the block with
    // 4 and sets byte 1's count to 1; a pad of 300 ends it with 1, 44 and sets the count to 2.
    std::memset(slot.data + slot.length, 0, pad);
    slot.data[1] |= static_cast<uint8_t>(padBytes << 2);
    slot.data[blockSize - 1] = static_cast<uint8_t>(pad & 0xFF);
    if (padBytes == 2) slot.data[blockSize - 2] = static_cast<uint8_t>(pad >> 8);
}

void RedundancyGroup::sendRedundancy(uint32_t sampleCount)
{
    // Rounded up to a multiple of 8, which the encoder demands for k and m of 2 or more: 1001
    // becomes 1008. Padding has to wait until here because the longest packet is known only now.
    const uint32_t blockSize = std::min<uint32_t>((maxLength_ + 7) & ~7u, kBlockBytes);
    for (int i = 0; i < count_; ++i) padSlot(slots_[i], blockSize);
    // Encodes with the number of packets stored, not k_, as the group may have closed at a
    // different count; the headers carry the same number.
    if (cauchy256Encode(workspace_, count_, m_, dataBlocks_, recoveryBlocks_, static_cast<int>(blockSize)) != 0) {
        reportToUserLimited(failureThrottle_, config_, GuiMessageKind::Warning, LogLevel::Warning,
                            "Failed to generate data for redundant blocks");
        return;
    }
    const uint32_t packetLength = kHeaderBytes + blockSize;
    if (packetLength >= kBlockBytes) {
        logLimited(tooLargeThrottle_, config_->getLogger(), LogLevel::Error, "Redundancy packet too large: {} bytes",
                   packetLength);
        return;
    }
    for (int j = 0; j < m_; ++j) {
        // The one buffer is refilled for each j, so the sink must be done with the bytes, or have
        // copied them, when it returns.
        writeRedundancyHeader(packetBuffer_, config_->stream.streamFormat.load(),
                              static_cast<uint32_t>(startCounter_), sampleCount, j, count_, m_);
        std::memcpy(packetBuffer_ + kHeaderBytes, recoveryBlocks_ + j * blockSize, blockSize);
        sink_(packetBuffer_, packetLength, -1, TRP::Priority::Low);
    }
}
