#include "transport/fec/gf256.h"

namespace gf256 {

namespace {

template <uint8_t (*Op)(uint8_t, uint8_t)>
constexpr std::array<std::array<uint8_t, 256>, 256> makeTable()
{
    std::array<std::array<uint8_t, 256>, 256> table{};
    for (int y = 1; y < 256; ++y)
        for (int x = 1; x < 256; ++x) table[y][x] = Op(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    return table;
}

} // namespace

constexpr std::array<std::array<uint8_t, 256>, 256> gf256MulTable = makeTable<mul>();
constexpr std::array<std::array<uint8_t, 256>, 256> gf256DivTable = makeTable<div>();

} // namespace gf256
