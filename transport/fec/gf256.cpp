#include "transport/fec/gf256.h"

namespace gf256 {

namespace {

using Table = std::array<std::array<uint8_t, 256>, 256>;

// Row y walks x in the order of its logarithm i: x * y is then the exp table
// read from i + log y, and x / y from i + 255 - log y. One look-up per entry
// keeps the compile-time evaluation well inside every compiler's step limit.
template <bool Divide>
constexpr Table makeTable()
{
    Table table{};
    for (int y = 1; y < 256; ++y) {
        const int shift = Divide ? 255 - gf256LogTable[y] : gf256LogTable[y];
        auto& row = table[y];
        for (int i = 0; i < 255; ++i) row[gf256ExpTable[i]] = gf256ExpTable[i + shift];
    }
    return table;
}

} // namespace

constexpr Table gf256MulTable = makeTable<false>();
constexpr Table gf256DivTable = makeTable<true>();

} // namespace gf256
