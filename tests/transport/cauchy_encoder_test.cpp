/*
 * Checks the sender's erasure code against the test receiver's separate implementation and against
 * fixed values. The tests climb in layers: field tables, constant lists, generator rows, then
 * whole recovery blocks compared with a slow encoder written from the definition, and last the
 * AVX2 and generic XOR routines against each other. Fixed values stand beside the comparisons
 * because two copies with the same slip would agree.
 */
#include "platform/cpu_features.h"
#include "tools/test_receiver/code_constants.h"
#include "tools/test_receiver/generator_matrix.h"
#include "tools/test_receiver/receiver_field.h"
#include "transport/fec/cauchy_encoder.h"
#include "transport/fec/cauchy_matrix.h"
#include "transport/fec/cauchy_tables.h"
#include "transport/fec/gf256.h"
#include "transport/fec/xor_blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <span>
#include <vector>

namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

// The fixed seed gives the same bytes in each run, so a failure can be repeated.
Blocks randomBlocks(int count, int size, uint32_t seed)
{
    std::mt19937 random(seed);
    Blocks blocks(count, std::vector<uint8_t>(size));
    for (auto& block : blocks)
        for (auto& byte : block) byte = static_cast<uint8_t>(random());
    return blocks;
}

// The result is 0 on success and -1 on refusal; recovery holds the m blocks one after another.
struct Encoded {
    int result;
    std::vector<uint8_t> recovery;
};

// The workspace is shared by the calls, so a result must not depend on what an earlier group left
// in it. The buffer has at least one byte per block, and fill sets its content before the encoder
// runs.
Encoded encode(const Blocks& data, int m, int blockSize, uint8_t fill = 0)
{
    static FecWorkspace workspace;
    std::vector<const uint8_t*> pointers;
    for (const auto& block : data) pointers.push_back(block.data());
    Encoded out{0, std::vector<uint8_t>(static_cast<std::size_t>(m) * std::max(blockSize, 1), fill)};
    out.result = cauchy256Encode(workspace, static_cast<int>(data.size()), m, pointers.data(), out.recovery.data(),
                                 blockSize);
    return out;
}

// The recovery blocks computed straight from the definition, with the
// receiver's own field arithmetic and generator: block 0 (and every block of a
// one-block group) is the plain XOR over the whole block.
std::vector<uint8_t> referenceEncode(const Blocks& data, int m, int blockSize)
{
    const int k = static_cast<int>(data.size());
    // Apart from the plain XOR cases a block is cut into 8 equal parts, so its size must be a
    // multiple of 8. Sizes such as 13 work for k = 1 or m = 1, where this value is not used.
    const int sub = blockSize / 8;
    std::vector<uint8_t> out(static_cast<std::size_t>(m) * blockSize, 0);
    for (int j = 0; j < m; ++j)
        for (int c = 0; c < k; ++c) {
            if (j == 0 || k <= 1) {
                for (int n = 0; n < blockSize; ++n) out[j * blockSize + n] ^= data[c][n];
                continue;
            }
            // Multiplication by an element becomes an 8 by 8 bit matrix: bit i of rows[b] adds
            // part i of the data block to part b of the recovery block.
            const auto rows = test_receiver::bitMatrixRows(test_receiver::generatorElement(k, m, j, c));
            for (int b = 0; b < 8; ++b)
                for (int i = 0; i < 8; ++i)
                    if (rows[b] & (1u << i))
                        for (int n = 0; n < sub; ++n) out[j * blockSize + b * sub + n] ^= data[c][i * sub + n];
        }
    return out;
}

} // namespace

TEST(Gf256, TablesFollowFromThePolynomial)
{
    EXPECT_EQ(gf256::gf256ExpTable[0], 1);
    EXPECT_EQ(gf256::gf256ExpTable[7], 0x80);
    // Doubling 0x80 gives 0x100, which the polynomial 0x187 reduces to 0x87.
    EXPECT_EQ(gf256::gf256ExpTable[8], 0x87);
    // The powers repeat after 255 steps, so 510 = 2 * 255 is 1 again.
    EXPECT_EQ(gf256::gf256ExpTable[510], 1);
    EXPECT_EQ(gf256::gf256ExpTable[511], 0);
    EXPECT_EQ(gf256::gf256LogTable[1], 255);
    // Zero has no logarithm; 512 lies beyond 255 + 255 = 510, the largest sum of two real ones.
    EXPECT_EQ(gf256::gf256LogTable[0], 512);
    EXPECT_EQ(gf256::gf256InverseTable[0], 0);
    EXPECT_EQ(gf256::bitMatrixWeight(1), 8);
    // Doubling moves seven bits up by one and spreads the eighth over the four bits of 0x87: 7 + 4
    // = 11. For 3 the identity adds 8, and one shared position cancels out: 8 + 11 - 2 = 17.
    EXPECT_EQ(gf256::bitMatrixWeight(2), 11);
    EXPECT_EQ(gf256::bitMatrixWeight(3), 17);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The tables take the second operand first: entry [y][x] holds x * y or x / y.
            // Division by zero is left out.
            const auto a = static_cast<uint8_t>(x), b = static_cast<uint8_t>(y);
            ASSERT_EQ(gf256::gf256MulTable[y][x], test_receiver::field::mul(a, b)) << x << " * " << y;
            ASSERT_EQ(gf256::mul(a, b), test_receiver::field::mul(a, b)) << x << " * " << y;
            if (y != 0) {
                ASSERT_EQ(gf256::gf256DivTable[y][x], test_receiver::field::div(a, b)) << x << " / " << y;
            }
        }
}

TEST(CauchyMatrix, RowValuesAreDistinctAndNeitherZeroNorOne)
{
    // With 254 distinct values and neither 0 nor 1 among them, the list holds the rest of the byte
    // range. A value of 1 would meet column value 1 in a generated matrix and ask for the inverse
    // of 0.
    const std::set<uint8_t> values(cauchy::cauchyRowValues, cauchy::cauchyRowValues + cauchy::kRowValueCount);
    EXPECT_EQ(values.size(), 254u);
    EXPECT_EQ(values.count(0), 0u);
    EXPECT_EQ(values.count(1), 0u);
}

TEST(CauchyMatrix, FixedTablesBeginAsPublished)
{
    struct Row {
        int m, r;
        std::vector<uint8_t> first;
    };
    const Row rows[] = {
        {2, 1, {1, 195, 2, 4, 162, 81, 8, 194}},     {3, 1, {4, 16, 81, 6, 5, 80, 162, 83}},
        {3, 2, {16, 4, 6, 81, 80, 5, 83, 162}},      {4, 1, {195, 2, 1, 65, 149, 99, 34, 81}},
        {4, 2, {167, 6, 22, 235, 1, 96, 163, 138}},  {4, 3, {81, 154, 192, 4, 2, 162, 146, 34}},
        {5, 1, {81, 227, 178, 171, 4, 24, 46, 101}}, {6, 1, {120, 3, 193, 22, 16, 87, 2, 233}},
    };
    for (const auto& row : rows) {
        // Rows count from 1, as row 0 is the plain XOR and is not stored. A row has 256 - m
        // entries, the largest k that fits with m.
        const auto entries = cauchy::cauchyStoredRow(row.m, row.r);
        EXPECT_EQ(entries.size(), static_cast<std::size_t>(256 - row.m));
        EXPECT_EQ(std::vector<uint8_t>(entries.begin(), entries.begin() + 8), row.first) << "m=" << row.m << " r=" << row.r;
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(test_receiver::generatorElement(256 - row.m, row.m, row.r, c), row.first[c])
                << "receiver m=" << row.m << " r=" << row.r << " c=" << c;
    }
}

// The receiver builds the fixed tables from its own copy of the constants with
// its own arithmetic, so a slip in either copy shows here as a disagreement.
TEST(CauchyMatrix, ReceiverAgreesWithEveryEntryOfTheFixedTables)
{
    for (int m = cauchy::kFirstStoredM; m <= cauchy::kLastStoredM; ++m)
        for (int r = 1; r < m; ++r) {
            const auto entries = cauchy::cauchyStoredRow(m, r);
            for (int c = 0; c < 256 - m; ++c)
                ASSERT_EQ(test_receiver::generatorElement(256 - m, m, r, c), entries[c])
                    << "m=" << m << " r=" << r << " c=" << c;
        }
}

TEST(CauchyMatrix, GeneratedRowsForSevenAndMore)
{
    const auto columns = cauchy::cauchyGeneratedColumnValues(7);
    EXPECT_EQ(columns.size(), 249u);
    EXPECT_EQ(std::vector<uint8_t>(columns.begin(), columns.begin() + 10),
              (std::vector<uint8_t>{1, 88, 49, 27, 7, 166, 118, 21, 45, 96}));
    // Six rows of ten columns: m - 1 rows, without the XOR row.
    std::vector<uint8_t> rows(6 * 10);
    cauchy::generateRows(10, 7, rows.data());
    EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 10),
              (std::vector<uint8_t>{2, 158, 5, 52, 185, 209, 161, 235, 81, 7}));
    // An entry is the inverse of row value XOR column value: 194 ^ 1 = 195, and the inverse of 195
    // is 2, the first value expected above.
    EXPECT_EQ(rows[0], gf256::gf256InverseTable[cauchy::cauchyRowValues[0] ^ 1]);
}

// Sender and test receiver each keep their own copy of the constant lists, so
// a list shifted or cut in both would not show as a disagreement: the sizes
// and both ends of each copy are pinned to the fixed values of the code.
namespace {

// Access to one copy of the constants through functions, so that the same checks run on both. Rows
// count from 1 here too.
struct ConstantCopy {
    const char* name;
    uint8_t (*rowValue)(int r);
    uint8_t (*rowFactor)(int m, int r);
    std::span<const uint8_t> (*columnValues)(int m);
};

// The lambdas read the tables when called, not while this table is initialised.
const ConstantCopy kConstantCopies[] = { // NOLINT(cppcoreguidelines-interfaces-global-init)
    {"sender", [](int r) { return cauchy::cauchyRowValues[r - 1]; },
     [](int m, int r) { return cauchy::kRowFactors[m - 2][r - 1]; }, cauchy::cauchyColumnValues},
    {"receiver", test_receiver::rowValue, test_receiver::rowFactor, test_receiver::storedColumnValues},
};

} // namespace

TEST(CauchyTables, ListsHaveTheirFixedSizesAndEnds)
{
    struct Ends {
        int m;
        std::vector<uint8_t> firstColumns, lastColumns;
        uint8_t firstFactor, lastFactor;
    };
    // For m = 2 there is a single factor, so first and last are the same 63.
    const Ends ends[] = {
        {2, {56, 49}, {65, 195}, 63, 63},    {3, {193, 181}, {2, 131}, 133, 141}, {4, {83, 132}, {185, 108}, 151, 141},
        {5, {234, 209}, {1, 146}, 123, 173}, {6, {17, 83}, {92, 1}, 124, 78},
    };
    for (const auto& copy : kConstantCopies) {
        SCOPED_TRACE(copy.name);
        EXPECT_EQ((std::vector<uint8_t>{copy.rowValue(1), copy.rowValue(2), copy.rowValue(3)}),
                  (std::vector<uint8_t>{194, 3, 163}));
        EXPECT_EQ((std::vector<uint8_t>{copy.rowValue(252), copy.rowValue(253), copy.rowValue(254)}),
                  (std::vector<uint8_t>{4, 11, 21}));
        for (const auto& e : ends) {
            const auto columns = copy.columnValues(e.m);
            ASSERT_EQ(columns.size(), static_cast<std::size_t>(256 - e.m)) << "m=" << e.m;
            EXPECT_EQ(std::vector<uint8_t>(columns.begin(), columns.begin() + 2), e.firstColumns) << "m=" << e.m;
            EXPECT_EQ(std::vector<uint8_t>(columns.end() - 2, columns.end()), e.lastColumns) << "m=" << e.m;
            EXPECT_EQ(copy.rowFactor(e.m, 1), e.firstFactor) << "m=" << e.m;
            EXPECT_EQ(copy.rowFactor(e.m, e.m - 1), e.lastFactor) << "m=" << e.m;
        }
    }
}

// Many columns of a generated matrix have equal weights, so the order among
// them (ascending value) decides the rows. Expected entries were computed
// apart from this code; sender and test receiver must both give them.
TEST(CauchyMatrix, GeneratedRowsOrderEqualWeightsByValue)
{
    struct Case {
        int m;
        std::vector<uint8_t> firstRow, lastRow;
    };
    const Case cases[] = {
        {8, {2, 158, 185, 161, 52, 106}, {194, 36, 80, 16, 42, 162}},
        {20, {2, 158, 225, 240, 213, 197}, {16, 219, 87}},
        {128, {2, 48, 71, 211, 222, 166}, {128, 10, 124}},
    };
    // Six columns cover the longest expected row. The lists for the last row may be shorter, and
    // the loops below compare as many entries as are given.
    constexpr int k = 6;
    for (const auto& c : cases) {
        std::vector<uint8_t> rows(static_cast<std::size_t>(c.m - 1) * k);
        cauchy::generateRows(k, c.m, rows.data());
        // Row r starts at (r - 1) * k, so the last one, r = m - 1, starts at (m - 2) * k.
        const auto lastRow = rows.begin() + (c.m - 2) * k;
        EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + c.firstRow.size()), c.firstRow) << "m=" << c.m;
        EXPECT_EQ(std::vector<uint8_t>(lastRow, lastRow + c.lastRow.size()), c.lastRow) << "m=" << c.m;
        for (std::size_t col = 0; col < c.firstRow.size(); ++col)
            EXPECT_EQ(test_receiver::generatorElement(k, c.m, 1, static_cast<int>(col)), c.firstRow[col]) << "m=" << c.m;
        for (std::size_t col = 0; col < c.lastRow.size(); ++col)
            EXPECT_EQ(test_receiver::generatorElement(k, c.m, c.m - 1, static_cast<int>(col)), c.lastRow[col])
                << "m=" << c.m;
    }
}

TEST(CauchyEncoder, ElementTwoShiftsSubBlocks)
{
    // Column 2 of the fixed row for m = 2 is the element 2.
    Blocks data = randomBlocks(3, 64, 7);
    // With columns 0 and 1 zero, the recovery blocks depend on column 2 alone.
    std::fill(data[0].begin(), data[0].end(), 0);
    std::fill(data[1].begin(), data[1].end(), 0);
    const Encoded out = encode(data, 2, 64);
    ASSERT_EQ(out.result, 0);
    // Skips recovery block 0, the plain XOR of 64 bytes.
    const uint8_t* r = out.recovery.data() + 64;
    const auto sub = [&](int i) { return &data[2][i * 8]; };
    // Seven parts are copies of their upper neighbour and the last is the sum of four: together
    // the 11 set bits that bitMatrixWeight(2) counts.
    for (int b = 0; b < 7; ++b)
        for (int n = 0; n < 8; ++n) EXPECT_EQ(r[b * 8 + n], sub(b + 1)[n]);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(r[56 + n], sub(0)[n] ^ sub(1)[n] ^ sub(2)[n] ^ sub(7)[n]);
}

TEST(CauchyEncoder, MatchesTheDefinitionOnEveryPath)
{
    struct Case {
        int k, m, blockSize;
    };
    // Covers a single data block, a single recovery block, rows from the fixed tables for m up to
    // 6 and generated rows from 7 on. The pairs 250 + 6 and 128 + 128 reach the limit of 256
    // blocks exactly.
    const Case cases[] = {
        {1, 3, 13},   {5, 1, 13},   {2, 2, 8},    {64, 4, 432}, {3, 3, 4088}, {10, 5, 64},
        {10, 6, 128}, {250, 6, 8},  {20, 7, 96},  {30, 20, 40}, {128, 128, 8},
    };
    for (const auto& c : cases) {
        const Blocks data = randomBlocks(c.k, c.blockSize, c.k * 1000 + c.m);
        const Encoded out = encode(data, c.m, c.blockSize);
        ASSERT_EQ(out.result, 0) << "k=" << c.k << " m=" << c.m;
        EXPECT_EQ(out.recovery, referenceEncode(data, c.m, c.blockSize)) << "k=" << c.k << " m=" << c.m;
    }
}

TEST(CauchyEncoder, RefusesWhatItCannotEncode)
{
    EXPECT_EQ(encode(randomBlocks(3, 4100, 1), 2, 4100, 0x5A).result, -1);
    // 129 + 128 and 251 + 6 are both 257, one more than the field allows, once with generated rows
    // and once with a fixed table.
    EXPECT_EQ(encode(randomBlocks(129, 8, 1), 128, 8).result, -1);
    EXPECT_EQ(encode(randomBlocks(251, 8, 1), 6, 8).result, -1);

    // A block of 12 bytes cannot be cut into 8 equal parts. Recovery block 0 does not need that
    // and is written before the refusal, so a result of -1 does not mean an untouched buffer.
    const Blocks data = randomBlocks(3, 12, 2);
    const Encoded odd = encode(data, 2, 12);
    EXPECT_EQ(odd.result, -1);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(odd.recovery[n], data[0][n] ^ data[1][n] ^ data[2][n]);
}

TEST(XorBlocks, Avx2AndBaselineGiveTheSameBytes)
{
    // The AVX2 variants are called directly, and on a processor without them the instructions
    // would fault.
    if (!platform::cpuUseAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    // The sizes lie on and around 32 bytes, one AVX2 register, and 128, four of them, so that the
    // leftover bytes at the end are tested as well.
    for (const int size : {1, 7, 31, 32, 33, 127, 128, 129, 512, 4096}) {
        const Blocks in = randomBlocks(3, size, static_cast<uint32_t>(size));
        // xorInto adds to what its target holds, so both targets start from the same block;
        // xorBlocks overwrites its target.
        Blocks out = {in[0], in[0], std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
        xor_variants::xorIntoAvx2(out[0].data(), in[1].data(), size);
        xor_variants::xorIntoGeneric(out[1].data(), in[1].data(), size);
        xor_variants::xorBlocksAvx2(out[2].data(), in[1].data(), in[2].data(), size);
        xor_variants::xorBlocksGeneric(out[3].data(), in[1].data(), in[2].data(), size);
        EXPECT_EQ(out[0], out[1]) << size;
        EXPECT_EQ(out[2], out[3]) << size;
        // A check against plain XOR, since the comparisons above would also pass if both variants
        // were wrong in the same way.
        EXPECT_EQ(out[0][0], in[0][0] ^ in[1][0]);
    }
}
