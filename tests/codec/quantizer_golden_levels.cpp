/*
 * Holds the quoted quantizer levels as constexpr rows of mode, position and value, and compares
 * complete mode tables with them bit for bit. Each precision has its own rows, and withMode0
 * appends every level of mode 0 to them at compile time. The public functions hand out views of
 * the joined arrays or pass them to mismatchesAgainst, which returns one record per row that
 * differs. An empty result therefore means that every quoted level matched exactly.
 */
#include "quantizer_golden_levels.h"

#include <array>
#include <bit>
#include <iomanip>

namespace {

// The width of the literal picks the overload: sixteen hex digits starting with a nonzero digit
// give a 64-bit value and a double, eight digits a 32-bit value and a float. For example,
// 0x40110A3D70A3D70Au becomes 4.26, and 0x408851ECu the float nearest to it.
constexpr double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
constexpr float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Mode 0 in full, as the shortest decimals that read back to the stored doubles.
constexpr std::array<double, 32> kMode0{
    0.0, 1.0, 2.0, 3.0, 4.26, 6.049199999999999, 8.589863999999999, 12.197606879999997,
    17.320601769599996, 24.595254512831993, 34.92526140822143, 49.59387119967443,
    70.42329710353769, 100.00108188702352, 142.0015362795734, 201.6421815169942,
    286.3318977541318, 406.5912948108671, 577.3596386314313, 819.8506868566324,
    1164.1879753364178, 1653.1469249777133, 2347.468633468353, 3333.405459525061,
    4733.435752525586, 6721.478768586332, 9544.499851392591, 13553.18978897748,
    19245.52950034802, 27328.651890494188, 38806.68568450175, 55105.49367199248,
};

// At L[first] the level still equals its position, as in {1, 6}, whose bits read 6.0; the
// geometric run starts one position later. The index n / 2 is half the level count, so 16 of 32 in
// mode 0 and 512 of 1024 in mode 5. Decimal entries must keep enough digits to read back to the
// same double, because a change in the last bit counts as a mismatch.
constexpr GoldenLevel<double> kDoubleRows[] = {
    // L[first], L[first + 1], L[n / 2] and the top level of every mode.
    {0, 3, fromBits(0x4008000000000000u)}, {0, 4, fromBits(0x40110A3D70A3D70Au)},
    {0, 16, fromBits(0x4071E54F7404F9CAu)}, {0, 31, fromBits(0x40EAE82FCC2934D5u)},
    {1, 6, fromBits(0x4018000000000000u)}, {1, 7, fromBits(0x401C333333333334u)},
    {1, 32, fromBits(0x4078D50D50BFBBE6u)}, {1, 63, fromBits(0x40ECC5CBA913111Cu)},
    {2, 13, fromBits(0x402A000000000000u)}, {2, 14, fromBits(0x402C03D70A3D70A3u)},
    {2, 64, fromBits(0x408248BD8E0B544Fu)}, {2, 127, fromBits(0x40EF7DA2A920B3F0u)},
    {3, 29, fromBits(0x403D000000000000u)}, {3, 30, fromBits(0x403E01FBE76C8B44u)},
    {3, 128, fromBits(0x408AAA77CD24D027u)}, {3, 255, fromBits(0x40EFE802EDBF903Du)},
    {4, 65, fromBits(0x4050400000000000u)}, {4, 66, fromBits(0x405080E560418938u)},
    {4, 256, fromBits(0x4093886EB040A239u)}, {4, 511, fromBits(0x40EF9DA4D5666859u)},
    {5, 144, fromBits(0x4062000000000000u)}, {5, 145, fromBits(0x40622029F16B11C7u)},
    {5, 512, fromBits(0x409D18EC0933B09Au)}, {5, 1023, fromBits(0x40EFCB73FAD86208u)},
    {6, 325, fromBits(0x4074500000000000u)}, {6, 326, fromBits(0x4074600AC083126Fu)},
    {6, 1024, fromBits(0x40A5DD755A3AA11Au)}, {6, 2047, fromBits(0x40EFECE0360ABD87u)},
    {7, 748, fromBits(0x4087600000000000u)}, {7, 749, fromBits(0x4087680089E34331u)},
    {7, 2048, fromBits(0x40B099F7BA50BF0Eu)}, {7, 4095, fromBits(0x40EFFEA3AB149878u)},
    // Positions where a power or a wider accumulator first goes astray.
    {0, 5, fromBits(0x401832617C1BDA50u)}, {0, 11, fromBits(0x4048CC03F8B251A9u)},
    {7, 2103, fromBits(0x40B1DE1AD10D78DFu)},
    // The ends of modes 1 and 2.
    {1, 8, fromBits(0x40209147AE147AE2u)}, {1, 9, fromBits(0x402377810624DD30u)},
    {1, 61, fromBits(0x40E4D71DE2A5A026u)}, {1, 62, fromBits(0x40E87CC31D829C2Du)},
    {2, 15, fromBits(0x402E2FA858793DD8u)}, {2, 16, fromBits(0x403043468943E0FFu)},
    {2, 125, fromBits(0x40EB1FA990296026u)}, {2, 126, fromBits(0x40ED39CBD3039F47u)},
    // Sample levels quoted in decimal.
    {3, 31, 31.050519312500004}, {3, 32, 32.12952485860938}, {3, 254, 63149.64148055919},
    {4, 67, 67.04381840000002}, {4, 68, 68.08970196704003}, {4, 72, 72.43895924889408},
    {4, 73, 73.56900701317683}, {4, 128, 172.36257173317128}, {4, 510, 63754.57960792469},
    {5, 256, 313.83192972930215}, {5, 768, 11050.189993319183},
    {6, 400, 409.4619655313114}, {6, 1187, 4623.936488970417}, {6, 1536, 13548.20475533058},
    {7, 747, 747.0}, {7, 750, 750.0018636016968}, {7, 1000, 1047.5033613438459},
    {7, 1024, 1081.6440389795164}, {7, 1585, 2289.144662760491}, {7, 2000, 3985.9124582990044},
    {7, 2103, 4574.104752389917}, {7, 3000, 15167.013979641171}, {7, 3072, 16698.862737703283},
    {7, 4000, 57712.83626153672}, {7, 4094, 65437.60819228904},
};

// These are the double levels rounded to single precision, not the result of a chain run in float.
// The pair at 1964 and 1965 in mode 6 adds up to 101422, which puts its midpoint at exactly 50711.
constexpr GoldenLevel<float> kFloatRows[] = {
    // L[first], L[first + 1], L[first + 2], L[n / 2] and the top level of every mode.
    {0, 3, 3.0f}, {0, 4, fromBits(0x408851ECu)}, {0, 5, fromBits(0x40C1930Cu)},
    {0, 16, fromBits(0x438F2A7Cu)}, {0, 31, fromBits(0x4757417Eu)},
    {1, 6, fromBits(0x40C00000u)}, {1, 7, fromBits(0x40E1999Au)}, {1, 8, fromBits(0x41048A3Du)},
    {1, 32, fromBits(0x43C6A86Bu)}, {1, 63, fromBits(0x47662E5Du)},
    {2, 13, fromBits(0x41500000u)}, {2, 14, fromBits(0x41601EB8u)}, {2, 15, fromBits(0x41717D43u)},
    {2, 64, fromBits(0x441245ECu)}, {2, 127, fromBits(0x477BED15u)},
    {3, 29, fromBits(0x41E80000u)}, {3, 30, fromBits(0x41F00FDFu)}, {3, 31, fromBits(0x41F86777u)},
    {3, 128, fromBits(0x445553BEu)}, {3, 255, fromBits(0x477F4017u)},
    {4, 65, 65.0f}, {4, 66, fromBits(0x4284072Bu)}, {4, 67, fromBits(0x4286166Fu)},
    {4, 256, fromBits(0x449C4376u)}, {4, 511, fromBits(0x477CED27u)},
    {5, 144, 144.0f}, {5, 145, fromBits(0x43110150u)}, {5, 146, fromBits(0x4312046Bu)},
    {5, 512, fromBits(0x44E8C760u)}, {5, 1023, fromBits(0x477E5BA0u)},
    {6, 325, 325.0f}, {6, 326, fromBits(0x43A30056u)}, {6, 327, fromBits(0x43A38111u)},
    {6, 1024, fromBits(0x452EEBABu)}, {6, 2047, fromBits(0x477F6702u)},
    {7, 747, fromBits(0x443AC000u)}, {7, 748, fromBits(0x443B0000u)}, {7, 749, fromBits(0x443B4004u)},
    {7, 750, fromBits(0x443B801Fu)}, {7, 2048, fromBits(0x4584CFBEu)}, {7, 4095, fromBits(0x477FF51Du)},
    // The level nearest to a single-precision halfway point, and the pair whose
    // midpoint is a whole number.
    {6, 590, fromBits(0x4437CA68u)}, {6, 1964, 50632.8984375f}, {6, 1965, 50789.1015625f},
    // The ends of modes 1 to 3.
    {1, 62, fromBits(0x4743E619u)}, {2, 125, fromBits(0x4758FD4Du)}, {2, 126, fromBits(0x4769CE5Fu)},
    {3, 253, fromBits(0x476E64E3u)}, {3, 254, fromBits(0x4776ADA4u)},
};

// Mode 0 in full joins the other rows; in single precision it is the quoted
// doubles, each rounded once.
template <typename Level, std::size_t N>
constexpr auto withMode0(const GoldenLevel<Level> (&rows)[N])
{
    // Rows can be added above without touching a size, since N is deduced from the array. Some
    // mode 0 positions, such as 4 and 5, are in both sources, so one wrong level there is reported
    // twice.
    std::array<GoldenLevel<Level>, N + kMode0.size()> all{};
    for (std::size_t i = 0; i < N; ++i) all[i] = rows[i];
    // The index doubles as the position, so kMode0 has to stay complete and in order. The cast is
    // the single rounding: 4.26 becomes 0x408851EC, the same bits as the float row for position 4.
    for (std::size_t i = 0; i < kMode0.size(); ++i)
        all[N + i] = {0, static_cast<int>(i), static_cast<Level>(kMode0[i])};
    return all;
}

// Both arrays have static storage, so the spans returned below stay valid for the whole run.
constexpr auto kDoubleGolden = withMode0(kDoubleRows);
constexpr auto kFloatGolden = withMode0(kFloatRows);

// Comparing bits instead of values tells -0.0 from 0.0 and allows no tolerance. A float's pattern
// is widened with zeros, so 3.0f gives 0x40400000 and both precisions fit the same mismatch
// record.
template <typename Level>
std::uint64_t levelBits(Level value)
{
    if constexpr (sizeof(Level) == 8)
        return std::bit_cast<std::uint64_t>(value);
    else
        return std::bit_cast<std::uint32_t>(value);
}

// Results come in the order of the golden rows, not sorted by mode or position. Nothing checks the
// indices, so each row's mode must be below the mode count and its position inside that mode's
// levels array.
template <typename Level>
std::vector<LevelMismatch> mismatchesAgainst(ModeTables<Level> modes, std::span<const GoldenLevel<Level>> golden)
{
    std::vector<LevelMismatch> found;
    for (const GoldenLevel<Level>& g : golden) {
        const std::uint64_t expected = levelBits(g.value);
        const std::uint64_t actual = levelBits(modes[g.mode].levels[g.position]);
        // The braces follow the member order of LevelMismatch. Expected and actual have the same
        // type, so swapping them would still compile and only the printed message would be wrong.
        if (expected != actual) found.push_back({g.mode, g.position, expected, actual});
    }
    return found;
}

} // namespace

std::span<const GoldenLevel<double>> goldenDoubleLevels() { return kDoubleGolden; }
std::span<const GoldenLevel<float>> goldenFloatLevels() { return kFloatGolden; }

// Mode and position go out before std::hex is set, or they would print in hexadecimal too;
// std::dec at the end keeps the base from leaking into whatever the stream prints next. GoogleTest
// uses this operator to show the records when a matcher fails.
std::ostream& operator<<(std::ostream& out, const LevelMismatch& m)
{
    return out << "mode " << m.mode << " position " << m.position << ": expected 0x" << std::hex
               << m.expectedBits << ", got 0x" << m.actualBits << std::dec;
}

// A plain overload for each precision lets callers pass a quantizer's modes member directly, as it
// converts to the span. A single template could not deduce Level through that conversion.
std::vector<LevelMismatch> goldenMismatches(ModeTables<double> modes)
{
    return mismatchesAgainst(modes, goldenDoubleLevels());
}

std::vector<LevelMismatch> goldenMismatches(ModeTables<float> modes)
{
    return mismatchesAgainst(modes, goldenFloatLevels());
}
