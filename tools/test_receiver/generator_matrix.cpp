/*
 * Computes the generator element for a data block and a recovery block, and expands an element
 * into the bit matrix that says which sub-blocks are XORed. Small m uses stored column values with
 * a row factor; from 7 on the column values are derived by sorting candidates by the ones in their
 * bit matrices, then cached per m.
 */
#include "tools/test_receiver/generator_matrix.h"

#include "tools/test_receiver/code_constants.h"
#include "tools/test_receiver/receiver_field.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace test_receiver {

namespace {

int weight(uint8_t e)
{
    int ones = 0;
    for (uint8_t row : bitMatrixRows(e)) ones += __builtin_popcount(row);
    return ones;
}

uint8_t cauchy(uint8_t x, uint8_t y) { return field::div(y, static_cast<uint8_t>(x ^ y)); }

// Column values for m >= 7: 1 first, then the values 2..255 that are no row
// value, lightest column first, equal weights by value.
std::vector<uint8_t> columnValues(int m)
{
    struct Column {
        int weight;
        int value;
    };
    std::vector<Column> columns;
    for (int y = 2; y < 256; ++y) {
        bool isRowValue = false;
        int sum = 0;
        for (int r = 1; r < m; ++r) {
            isRowValue = isRowValue || rowValue(r) == y;
            sum += weight(cauchy(rowValue(r), static_cast<uint8_t>(y)));
        }
        // A value equal to a row value would make x ^ y zero in cauchy. At most m - 1 of the 254
        // candidates drop out, so with the leading 1 at least 256 - m columns remain.
        if (isRowValue) continue;
        columns.push_back({sum, y});
    }
    std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.value < b.value;
    });
    std::vector<uint8_t> values{1};
    for (const Column& column : columns) values.push_back(static_cast<uint8_t>(column.value));
    return values;
}

const std::vector<uint8_t>& cachedColumnValues(int m)
{
    static std::mutex mutex;
    static std::map<int, std::vector<uint8_t>> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(m);
    if (found == cache.end()) found = cache.emplace(m, columnValues(m)).first;
    // The reference outlives the lock because entries of a std::map stay in place and none is
    // erased.
    return found->second;
}

} // namespace

std::array<uint8_t, 8> bitMatrixRows(uint8_t e)
{
    std::array<uint8_t, 8> rows{};
    for (int b = 0; b < 8; ++b) {
        rows[b] = e;
        e = field::mul(e, 2);
    }
    return rows;
}

uint8_t generatorElement(int k, int m, int j, int c)
{
    // An element of 1 has the identity as its bit matrix, so recovery block 0 is the plain XOR of
    // the data blocks, and with k = 1 each recovery block equals the data block.
    if (k <= 1 || j == 0) return 1;
    const uint8_t x = rowValue(j);
    if (m <= kLastStoredM) {
        const uint8_t y = storedColumnValues(m)[c];
        return field::mul(rowFactor(m, j), cauchy(x, y));
    }
    return cauchy(x, cachedColumnValues(m)[c]);
}

} // namespace test_receiver
