/*
 * Builds the Cauchy rows of the erasure code once and hands out views of them. For small m whole
 * rows are stored, already scaled by their factors; for larger m only the column order is stored,
 * and generateRows computes the entries for the k columns in use. All access goes through
 * matrices(), whose static object is built on first use and keeps the returned spans valid.
 */
#include "transport/fec/cauchy_matrix.h"

#include "transport/fec/cauchy_tables.h"
#include "transport/fec/gf256.h"

#include <algorithm>
#include <array>
#include <vector>

namespace cauchy {

namespace {

constexpr int kLastM = 254;

struct Matrices {
    // stored[m]: rows 1 .. m-1 of 256 - m entries each, row after row (m = 2..6).
    std::array<std::vector<uint8_t>, kLastStoredM + 1> stored;
    // columns[m] for m = 7 .. 254, 256 - m values each.
    std::array<std::vector<uint8_t>, kLastM + 1> columns;
};

// The field quotient y / (x ^ y), where the sum of x and y is their XOR; a column value equal to a
// row value would give 0.
uint8_t cauchyEntry(uint8_t x, uint8_t y) { return gf256::div(y, static_cast<uint8_t>(x ^ y)); }

// Takes the values from 2 up that are not among the first m - 1 row values, and sorts them by the
// ones their entries have in bit-matrix form, lightest first. The stable sort leaves ties in
// ascending order, so the result is fully determined. Value 1 goes in front whatever its weight.
std::vector<uint8_t> columnOrder(int m, const std::array<int, 256>& weight)
{
    std::array<bool, 256> isRow{};
    for (int r = 1; r < m; ++r) isRow[cauchyRowValues[r - 1]] = true;
    std::vector<uint8_t> values;
    std::array<int, 256> columnWeight{};
    for (int y = 2; y < 256; ++y) {
        if (isRow[y]) continue;
        values.push_back(static_cast<uint8_t>(y));
        for (int r = 1; r < m; ++r) columnWeight[y] += weight[cauchyEntry(cauchyRowValues[r - 1], static_cast<uint8_t>(y))];
    }
    std::stable_sort(values.begin(), values.end(),
                     [&](uint8_t a, uint8_t b) { return columnWeight[a] < columnWeight[b]; });
    values.insert(values.begin(), 1);
    return values;
}

Matrices buildMatrices()
{
    Matrices matrices;
    for (int m = kFirstStoredM; m <= kLastStoredM; ++m) {
        const auto columns = cauchyColumnValues(m);
        auto& rows = matrices.stored[m];
        for (int r = 1; r < m; ++r) {
            const uint8_t factor = kRowFactors[m - 2][r - 1];
            for (uint8_t y : columns) rows.push_back(gf256::mul(factor, cauchyEntry(cauchyRowValues[r - 1], y)));
        }
    }
    // Computed once, as all 248 column orders (m = 7 to 254) look the weights up.
    std::array<int, 256> weight{};
    for (int e = 0; e < 256; ++e) weight[e] = gf256::bitMatrixWeight(static_cast<uint8_t>(e));
    for (int m = kLastStoredM + 1; m <= kLastM; ++m) matrices.columns[m] = columnOrder(m, weight);
    return matrices;
}

const Matrices& matrices()
{
    static const Matrices built = buildMatrices();
    return built;
}

} // namespace

void prepareMatrices() { matrices(); }

std::span<const uint8_t> cauchyStoredRow(int m, int r)
{
    // Rows lie back to back, so for m = 3 row 2 starts at entry 253; the encoder relies on this
    // when it steps from row 1 by 256 - m.
    const std::size_t width = 256 - m;
    return std::span<const uint8_t>(matrices().stored[m]).subspan((r - 1) * width, width);
}

std::span<const uint8_t> cauchyGeneratedColumnValues(int m) { return matrices().columns[m]; }

void generateRows(int k, int m, uint8_t* out)
{
    // Needs k <= 256 - m, the number of columns there are, and room for (m - 1) * k bytes in out.
    const auto columns = cauchyGeneratedColumnValues(m);
    for (int r = 1; r < m; ++r)
        for (int c = 0; c < k; ++c) *out++ = cauchyEntry(cauchyRowValues[r - 1], columns[c]);
}

} // namespace cauchy
