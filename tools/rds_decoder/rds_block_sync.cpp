#include "tools/rds_decoder/rds_block_sync.h"

namespace {

constexpr unsigned kBlockBits = 26;
// Blocks in a row with a wrong checkword after which the decoder searches anew.
constexpr unsigned kBadBlocksToLoseSync = 12;

// The standard's parity-check matrix, one row per bit, first transmitted bit first.
constexpr uint16_t kParityCheck[kBlockBits] = {
    0x200, 0x100, 0x080, 0x040, 0x020, 0x010, 0x008, 0x004, 0x002, 0x001, 0x2DC, 0x16E, 0x0B7,
    0x287, 0x39F, 0x313, 0x355, 0x376, 0x1BB, 0x201, 0x3DC, 0x1EE, 0x0F7, 0x2A7, 0x38F, 0x31B};

// The syndromes of the offset words A, B, C, C' and D, and the place of each.
struct OffsetSyndrome {
    uint16_t syndrome;
    unsigned place;
};
constexpr OffsetSyndrome kOffsetSyndromes[] = {{0x3D8, 0}, {0x3D4, 1}, {0x25C, 2}, {0x3CC, 2}, {0x258, 3}};

uint16_t syndrome(uint32_t word)
{
    uint16_t result = 0;
    for (unsigned bit = 0; bit < kBlockBits; ++bit)
        if ((word >> (kBlockBits - 1 - bit)) & 1u) result ^= kParityCheck[bit];
    return result;
}

// The place whose offset the word's syndrome names, or -1.
int placeOf(uint32_t word)
{
    const uint16_t s = syndrome(word);
    for (const auto& offset : kOffsetSyndromes)
        if (offset.syndrome == s) return static_cast<int>(offset.place);
    return -1;
}

} // namespace

void RdsBlockSync::pushSymbol(bool symbol)
{
    pushDataBit(symbol != previousSymbol_);
    previousSymbol_ = symbol;
}

void RdsBlockSync::pushDataBit(bool bit)
{
    word_ = ((word_ << 1) | (bit ? 1u : 0u)) & ((1u << kBlockBits) - 1);
    ++bits_;
    if (!synchronised_) {
        const int place = placeOf(word_);
        if (place >= 0 && bits_ >= kBlockBits) acquire(static_cast<unsigned>(place));
        return;
    }
    if (++bitsInBlock_ == kBlockBits) takeBlock();
}

// Two blocks in a row, one block length apart and in their order, make sync.
// The group is kept from its block A on: a sync found later in a group waits
// for the next one.
void RdsBlockSync::acquire(unsigned place)
{
    const auto information = static_cast<uint16_t>(word_ >> 10);
    const bool follows = lastMatchPlace_ >= 0 && bits_ - lastMatchBit_ == kBlockBits
        && place == (static_cast<unsigned>(lastMatchPlace_) + 1) % 4;
    if (follows) {
        validBlockStarts_.push_back(lastMatchBit_ - kBlockBits);
        validBlockStarts_.push_back(bits_ - kBlockBits);
        synchronised_ = true;
        badBlocksInRow_ = 0;
        bitsInBlock_ = 0;
        place_ = (place + 1) % 4;
        // Sync on blocks A and B opens the group at A; on D and A, at this A.
        groupOpen_ = place <= 1;
        group_ = ReceivedGroup{};
        group_.firstBit = bits_ - (place + 1) * kBlockBits;
        group_.blocks = place == 0 ? std::array<uint16_t, 4>{information, 0, 0, 0}
                                   : std::array<uint16_t, 4>{lastMatchInformation_, information, 0, 0};
        group_.valid = {true, place == 1, false, false};
    }
    lastMatchBit_ = bits_;
    lastMatchPlace_ = static_cast<int>(place);
    lastMatchInformation_ = information;
}

void RdsBlockSync::takeBlock()
{
    bitsInBlock_ = 0;
    const int place = placeOf(word_);
    const bool valid = place == static_cast<int>(place_);
    badBlocksInRow_ = valid ? 0 : badBlocksInRow_ + 1;
    if (valid) validBlockStarts_.push_back(bits_ - kBlockBits);
    if (place_ == 0) {
        group_ = ReceivedGroup{};
        group_.firstBit = bits_ - kBlockBits;
        groupOpen_ = true;
    }
    group_.blocks[place_] = static_cast<uint16_t>(word_ >> 10);
    group_.valid[place_] = valid;
    if (place_ == 3 && groupOpen_) groups_.push_back(group_);
    place_ = (place_ + 1) % 4;
    if (badBlocksInRow_ >= kBadBlocksToLoseSync) {
        synchronised_ = false;
        lastMatchPlace_ = -1;
    }
}
