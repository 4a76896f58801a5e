#pragma once

#include "platform/non_copyable.h"

#include <cstdint>
#include <memory>

// The erasure encoder's work area: the generated rows for m >= 7 and the
// windows of combined sub-blocks for m >= 5. Allocated once, so that encoding
// never allocates.
struct FecWorkspace : NonCopyable {
    static constexpr int kCapacity = 4096;        // largest block size accepted
    static constexpr int kScratchSize = 11264;    // 2 windows x 11 sub-blocks of at most 512 bytes
    static constexpr int kMatrixSize = 587776;

    std::unique_ptr<uint8_t[]> matrix{new uint8_t[kMatrixSize]};
    std::unique_ptr<uint8_t[]> scratch{new uint8_t[kScratchSize]};
};

// Computes m recovery blocks of B bytes from k data blocks of B bytes, so that
// any k of the k + m blocks determine the data. Recovery block j is written at
// recoveryBlocks + j * B. Returns 0, or -1 when B exceeds the capacity, or (for
// k >= 2 and m >= 2) when k + m > 256 or B is not a multiple of 8; after the
// later two failures recovery block 0 already holds the XOR of the data blocks.
int cauchy256Encode(FecWorkspace& workspace, int k, int m, const uint8_t* const* dataBlocks,
                    uint8_t* recoveryBlocks, int B);
