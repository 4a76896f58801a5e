/*
 * Collects data packets by sample counter and uses redundancy packets to fill the gaps. add files
 * a data packet in data_ or a recovery block in its open group. An accepted redundancy packet with
 * another first counter closes the groups open before it: decide looks up their data packets,
 * reports what is missing and lets rebuild restore it into data_. A group's data packets should
 * therefore be added before the next group's redundancy. finish must follow the last add, because
 * it decides what is still open.
 */
#include "tools/test_receiver/stream_reassembler.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace test_receiver {

namespace {

// Byte 0 plus 1 + 32 + 16 + 8 + 8 + 8 = 73 bits, which take 10 bytes with 7 bits to spare.
constexpr std::size_t kRedundancyHeader = 11;
constexpr int kLargestCode = 256; // k + m of the erasure code over GF(256)

// Reads fields most significant bit first from the bytes after byte 0.
class BitReader {
public:
    BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // With 8 bits read and 48 wanted this asks for 1 + 63 / 8 = 8 bytes. take does no such check
    // itself, so callers make sure of the length first.
    bool enough(std::size_t bits) const { return 1 + (position_ + bits + 7) / 8 <= bytes_.size(); }
    uint32_t take(int width)
    {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i, ++position_)
            value = (value << 1) | ((bytes_[1 + position_ / 8] >> (7 - position_ % 8)) & 1u);
        return value;
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::size_t position_ = 0;
};

std::string hex(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

Block padded(const std::vector<uint8_t>& packet, std::size_t blockSize)
{
    Block block(packet.begin(), packet.end());
    const std::size_t pad = blockSize - packet.size();
    block.resize(blockSize, 0);
    if (pad == 0) return block;
    // The pad length counts its own bytes and sits at the block's end, high byte first; two bits
    // of byte 1 say how many bytes it takes. A pad of 300 sets them to 2 and ends in 1, 44.
    const int padBytes = pad < 256 ? 1 : 2;
    block[1] |= static_cast<uint8_t>(padBytes << 2);
    block[blockSize - 1] = static_cast<uint8_t>(pad % 256);
    if (padBytes == 2) block[blockSize - 2] = static_cast<uint8_t>(pad / 256);
    return block;
}

std::optional<std::vector<uint8_t>> unpadded(const Block& block)
{
    const int padBytes = (block[1] >> 2) & 3;
    std::size_t pad = 0;
    if (padBytes == 1) pad = block.back();
    if (padBytes == 2) pad = block[block.size() - 2] * 256u + block.back();
    // A pad may not reach into bytes 0 and 1, nor be shorter than its own length field.
    if (padBytes == 3 || pad > block.size() - 2 || (padBytes > 0 && pad < static_cast<std::size_t>(padBytes)))
        return {};
    std::vector<uint8_t> packet(block.begin(), block.end() - static_cast<std::ptrdiff_t>(pad));
    packet[1] &= static_cast<uint8_t>(~0x0C);
    return packet;
}

} // namespace

std::optional<DataPacketPosition> parseDataPacket(const std::vector<uint8_t>& packet)
{
    if (packet.size() < 2 || (packet[1] & 0x80)) return {};
    BitReader bits(packet);
    const int format = packet[0];
    const int flagBits = format == 0 ? 7 : 8;
    if (!bits.enough(flagBits)) return {};
    const uint32_t flags = bits.take(flagBits);
    std::size_t fieldBits = 48;
    if (format >= 1 && (flags & 1)) fieldBits += 37;
    if (!bits.enough(fieldBits)) return {};
    if (format >= 1 && (flags & 1)) bits.take(37); // stamp code and offset
    if (format >= 3 && bits.take(1)) {
        if (!bits.enough(11 + 48)) return {};
        bits.take(11);
    }
    // The bit that announces the optional field was itself read out of the 48 bits checked above,
    // so the counter and count need checking again.
    if (!bits.enough(48)) return {};
    const uint32_t counter = bits.take(32);
    return DataPacketPosition{counter, bits.take(16)};
}

StreamReassembler::StreamReassembler(MessageSink messages) : messages_(std::move(messages))
{
    if (!messages_) messages_ = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
}

void StreamReassembler::refuse(const std::string& reason)
{
    ++refused_;
    messages_("redundancy packet refused: " + reason);
}

void StreamReassembler::add(const std::vector<uint8_t>& packet)
{
    if (packet.size() >= 2 && (packet[1] & 0x80)) {
        addRedundancy(packet);
        return;
    }
    // A later packet with the same counter replaces the earlier one. Packets that do not parse are
    // dropped, which lets decide parse an entry of data_ again without testing the result.
    if (const auto position = parseDataPacket(packet)) data_[position->sampleCounter] = packet;
}

void StreamReassembler::addRedundancy(const std::vector<uint8_t>& packet)
{
    if (packet.size() <= kRedundancyHeader || (packet.size() - kRedundancyHeader) % 8 != 0) {
        // std::min keeps the unsigned subtraction from wrapping: a 5-byte packet is reported with
        // 0 bytes.
        refuse("a recovery block of " + std::to_string(packet.size() - std::min(packet.size(), kRedundancyHeader)) +
               " bytes is no positive multiple of 8");
        return;
    }
    BitReader bits(packet);
    bits.take(1);
    const uint32_t firstCounter = bits.take(32);
    const uint32_t count = bits.take(16);
    const int j = static_cast<int>(bits.take(8));
    const int k = static_cast<int>(bits.take(8));
    const int m = static_cast<int>(bits.take(8));
    const std::size_t blockSize = packet.size() - kRedundancyHeader;
    if (k == 0 || j >= m || k + m > kLargestCode) {
        refuse("group " + hex(firstCounter) + " with j=" + std::to_string(j) + " k=" + std::to_string(k) +
               " m=" + std::to_string(m) + " names no block of a code over GF(256)");
        return;
    }
    const auto known = open_.find(firstCounter);
    if (known != open_.end() &&
        (known->second.k != k || known->second.m != m || known->second.blockSize != blockSize)) {
        const OpenGroup& g = known->second;
        refuse("group " + hex(firstCounter) + " announced with k=" + std::to_string(g.k) + " m=" +
               std::to_string(g.m) + " block " + std::to_string(g.blockSize) + ", now with k=" + std::to_string(k) +
               " m=" + std::to_string(m) + " block " + std::to_string(blockSize));
        return;
    }
    // Comes after the checks, so a refused packet closes no group.
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->first == firstCounter) {
            ++it;
            continue;
        }
        decide(it->first, it->second);
        it = open_.erase(it);
    }
    OpenGroup& group = open_[firstCounter];
    // An empty recovery list marks a new entry, since m is at least 1 here.
    if (group.recovery.empty()) group = {k, m, count, blockSize, std::vector<std::optional<Block>>(m)};
    group.recovery[j] = Block(packet.begin() + kRedundancyHeader, packet.end());
}

void StreamReassembler::finish()
{
    for (const auto& [firstCounter, group] : open_) decide(firstCounter, group);
    open_.clear();
}

void StreamReassembler::decide(uint32_t firstCounter, const OpenGroup& group)
{
    GroupBlocks blocks{group.k, group.m, std::vector<std::optional<Block>>(group.k), group.recovery};
    std::vector<uint32_t> counters(group.k);
    uint32_t counter = firstCounter;
    GroupReport report{firstCounter, group.k, group.m, 0, 0, GroupOutcome::Complete};
    for (int i = 0; i < group.k; ++i) {
        counters[i] = counter;
        const auto found = data_.find(counter);
        // The size test keeps the subtraction in padded from wrapping; a packet longer than the
        // block counts as missing.
        if (found != data_.end() && found->second.size() <= group.blockSize) {
            blocks.data[i] = padded(found->second, group.blockSize);
            counter += parseDataPacket(found->second)->sampleCount;
        } else {
            ++report.missingData;
            // The sample count of a missing packet is unknown, so lastCount stands in. From 1000
            // with counts of 480 the counters are 1000, 1480 and 1960 even if the second is lost;
            // a wrong step would make later lookups miss.
            counter += group.lastCount;
        }
    }
    for (const auto& block : group.recovery) report.receivedRedundancy += block ? 1 : 0;
    if (report.missingData > 0) report.outcome = rebuild(blocks, counters, group.blockSize);
    reports_.push_back(report);
}

GroupOutcome StreamReassembler::rebuild(GroupBlocks& blocks, const std::vector<uint32_t>& counters,
                                        std::size_t blockSize)
{
    std::vector<bool> wasMissing(blocks.k);
    // Noted before solving, because afterwards the filled blocks look like received ones.
    for (int i = 0; i < blocks.k; ++i) wasMissing[i] = !blocks.data[i];
    if (!rebuildMissingBlocks(blocks, blockSize)) return GroupOutcome::Unrecoverable;
    std::map<uint32_t, std::vector<uint8_t>> found;
    for (int i = 0; i < blocks.k; ++i) {
        if (!wasMissing[i]) continue;
        const auto packet = unpadded(*blocks.data[i]);
        const auto position = packet ? parseDataPacket(*packet) : std::nullopt;
        // The counter inside a rebuilt packet must be the one expected from its place in the
        // group; one mismatch discards the whole result.
        if (!position || position->sampleCounter != counters[i]) return GroupOutcome::Inconsistent;
        found[counters[i]] = *packet;
    }
    // Stored only after all rebuilt packets have passed, so an inconsistent group leaves data_ as
    // it was.
    for (auto& [counter, packet] : found) {
        data_[counter] = std::move(packet);
        rebuilt_[counter] = true;
    }
    return GroupOutcome::Rebuilt;
}

} // namespace test_receiver
