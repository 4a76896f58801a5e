#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One RDS group as received: the information word of each block and whether
// its checkword (with the offset word of its place) was right.
struct ReceivedGroup {
    std::array<uint16_t, 4> blocks{};
    std::array<bool, 4> valid{};
    uint64_t firstBit = 0;  // index of the group's first data bit
    bool allValid() const { return valid[0] && valid[1] && valid[2] && valid[3]; }
};

// The bit-level RDS decoder: differential decoding, then block synchronisation
// and checking by the syndromes of the standard's parity-check matrix. It
// takes either the biphase symbols of a demodulator (pushSymbol) or data bits
// that another path recovered already (pushDataBit), one at a time.
class RdsBlockSync {
public:
    void pushSymbol(bool symbol);
    void pushDataBit(bool bit);

    const std::vector<ReceivedGroup>& groups() const { return groups_; }
    // The first bit of every block with a right checkword, in order; also
    // those of a group not yet whole.
    const std::vector<uint64_t>& validBlockStarts() const { return validBlockStarts_; }
    uint64_t bitCount() const { return bits_; }
    bool synchronised() const { return synchronised_; }

private:
    void acquire(unsigned place);
    void takeBlock();

    bool previousSymbol_ = false;
    uint64_t bits_ = 0;
    uint32_t word_ = 0;  // the last 26 bits, the newest lowest
    bool synchronised_ = false;
    uint64_t lastMatchBit_ = 0;
    int lastMatchPlace_ = -1;
    uint16_t lastMatchInformation_ = 0;
    unsigned place_ = 0;           // the block expected next: 0 A, 1 B, 2 C or C', 3 D
    unsigned bitsInBlock_ = 0;
    unsigned badBlocksInRow_ = 0;
    bool groupOpen_ = false;
    ReceivedGroup group_;
    std::vector<ReceivedGroup> groups_;
    std::vector<uint64_t> validBlockStarts_;
};
