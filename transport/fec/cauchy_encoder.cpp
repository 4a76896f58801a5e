#include "transport/fec/cauchy_encoder.h"

#include "transport/fec/cauchy_matrix.h"
#include "transport/fec/gf256.h"
#include "transport/fec/xor_blocks.h"

#include <cstring>

namespace {

struct Rows {
    const uint8_t* entries; // row r (1 .. m-1) starts at (r - 1) * stride
    int stride;
    uint8_t at(int r, int c) const { return entries[(r - 1) * stride + c]; }
};

// Sub-block b of recovery block r gets sub-block i of data block c for every
// bit i set in M[r][c] * 2^b: the bit-matrix form of the field multiply.
void encodePlain(int k, int m, const Rows& rows, const uint8_t* const* data, uint8_t* recovery, int B)
{
    const int sub = B / 8;
    for (int r = 1; r < m; ++r) {
        uint8_t* out = recovery + r * B;
        for (int c = 0; c < k; ++c) {
            uint8_t v = rows.at(r, c);
            for (int b = 0; b < 8; ++b, v = gf256::mul(v, 2))
                for (int i = 0; i < 8; ++i)
                    if (v & (1u << i)) xorInto(out + b * sub, data[c] + i * sub, sub);
        }
    }
}

// Same sums with 4-bit windows: each of the 15 non-empty combinations of four
// sub-blocks is formed once per data block, so that one byte costs two XORs.
void cauchy256EncodeRows(FecWorkspace& workspace, int k, int m, const Rows& rows, const uint8_t* const* data,
                    uint8_t* recovery, int B)
{
    const int sub = B / 8;
    for (int c = 0; c < k; ++c) {
        const uint8_t* window[2][16] = {};
        uint8_t* scratch = workspace.scratch.get();
        for (int w = 0; w < 2; ++w) {
            for (int s = 1; s < 16; ++s) {
                const int low = s & -s;
                if (s == low) {
                    window[w][s] = data[c] + (4 * w + __builtin_ctz(s)) * sub;
                    continue;
                }
                xorBlocks(scratch, window[w][s ^ low], window[w][low], sub);
                window[w][s] = scratch;
                scratch += sub;
            }
        }
        for (int r = 1; r < m; ++r) {
            uint8_t* out = recovery + r * B;
            uint8_t v = rows.at(r, c);
            for (int b = 0; b < 8; ++b, v = gf256::mul(v, 2)) {
                if (v & 15) xorInto(out + b * sub, window[0][v & 15], sub);
                if (v >> 4) xorInto(out + b * sub, window[1][v >> 4], sub);
            }
        }
    }
}

} // namespace

int cauchy256Encode(FecWorkspace& workspace, int k, int m, const uint8_t* const* dataBlocks,
                    uint8_t* recoveryBlocks, int B)
{
    if (B > FecWorkspace::kCapacity) return -1;
    if (k <= 1) {
        for (int j = 0; j < m; ++j) std::memcpy(recoveryBlocks + j * B, dataBlocks[0], B);
        return 0;
    }
    xorBlocks(recoveryBlocks, dataBlocks[0], dataBlocks[1], B);
    for (int c = 2; c < k; ++c) xorInto(recoveryBlocks, dataBlocks[c], B);
    if (m == 1) return 0;
    if (k + m > 256 || B % 8 != 0) return -1;

    Rows rows{};
    if (m <= 6) {
        rows = {cauchy::cauchyStoredRow(m, 1).data(), 256 - m};
    } else {
        cauchy::generateRows(k, m, workspace.matrix.get());
        rows = {workspace.matrix.get(), k};
    }
    std::memset(recoveryBlocks + B, 0, static_cast<std::size_t>(m - 1) * B);
    if (m <= 4)
        encodePlain(k, m, rows, dataBlocks, recoveryBlocks, B);
    else
        cauchy256EncodeRows(workspace, k, m, rows, dataBlocks, recoveryBlocks, B);
    return 0;
}
