/*
 * Holds the values from which generator elements are computed and hands them out by one-based row
 * number or by m. Row values and row factors are plain lookups without a range check, so callers
 * must keep to the stated ranges. Column values are stored as text, decoded on first use and then
 * shared by later calls as views into the same static storage.
 */
#include "tools/test_receiver/code_constants.h"

#include <array>
#include <string_view>

namespace test_receiver {

namespace {

// The first element belongs to r = 1, so the index is r - 1. The order matters: a swapped pair
// would make the receiver solve different equations from the sender's.
constexpr uint8_t kRowValues[kRowValueCount] = {
    194, 3, 163, 5, 9, 80, 130, 131, 64, 128, 226, 221, 111, 54, 62, 127,
    126, 179, 234, 255, 253, 17, 88, 122, 238, 217, 55, 132, 26, 207, 33, 181,
    109, 102, 49, 25, 183, 140, 247, 190, 76, 157, 79, 38, 154, 228, 106, 91,
    13, 155, 7, 218, 105, 215, 173, 31, 209, 176, 248, 117, 175, 208, 65, 156,
    42, 87, 222, 143, 61, 44, 115, 90, 56, 178, 241, 86, 170, 116, 214, 212,
    36, 97, 197, 211, 229, 235, 82, 121, 99, 75, 246, 70, 233, 48, 104, 14,
    169, 213, 185, 149, 52, 193, 95, 74, 107, 151, 40, 53, 67, 168, 46, 32,
    2, 93, 174, 6, 83, 202, 232, 138, 84, 59, 167, 188, 150, 34, 239, 28,
    133, 24, 47, 210, 165, 189, 144, 171, 216, 85, 137, 206, 129, 224, 231, 182,
    16, 15, 20, 166, 135, 71, 227, 43, 51, 27, 204, 200, 164, 225, 22, 254,
    252, 112, 69, 35, 145, 101, 66, 78, 195, 73, 45, 12, 37, 153, 89, 120,
    250, 142, 57, 159, 113, 23, 124, 243, 98, 191, 201, 177, 29, 141, 110, 223,
    118, 19, 119, 196, 77, 68, 114, 94, 134, 245, 158, 58, 186, 96, 160, 10,
    152, 8, 237, 230, 136, 251, 146, 249, 139, 199, 184, 123, 18, 39, 72, 203,
    148, 60, 240, 100, 147, 198, 244, 242, 125, 220, 205, 180, 236, 172, 63, 103,
    30, 50, 92, 187, 108, 161, 162, 219, 192, 81, 41, 4, 11, 21,
};

// Indexed by m - 2 and then r - 1. The list for m has m - 1 factors because row 0 of a matrix
// needs none; the places left over are zero and must not be used.
constexpr uint8_t kRowFactors[5][5] = {
    {63},
    {133, 141},
    {151, 118, 141},
    {123, 246, 141, 173},
    {124, 246, 173, 189, 78},
};

// The column value lists of the fixed tables for m = 2..6, two hexadecimal
// digits per value, as they are published for receivers.
constexpr std::string_view kColumnHex[5] = {
    "3831d3b72cc4ce3ab27a689d87e1544691bbab35869f393b8524a25e5682023f"
    "55ec7fda748999b1143da9f242c10934bae35a6461cca32804fc810d485910a1"
    "773351a7b47273134e784d7b4ab36da57ea0f7572f5c7c1bbfe0035b63de974b"
    "718488c8667d37223ce72be2cfc5e90c444c5fa6a8d1d249b5dd2307690675f0"
    "ff5d8fc945af4f2ea47925e52067116b62bedb0b29808aae6e1ef9cdedee1f30"
    "95dfb98dd9d4fef3fa2653e49e5290f1325827181c9a928b9350f4d516ac9c6c"
    "19360ad61708eacaf52a8ed81dcb1ad0eb8c94c70f051247bc0e65c6e8dc6a3e"
    "f6d776b0436fad70fb9bbdfd98aa6096f82115efc040b8b683e62d0141c3",
    "c1b5d1c474b2cf25a36238a83905b31989e13af4abaa99959beb0f2c204a54d0"
    "701c65d3df6cd9b16aa1365168e37285ea11580e312b690ce824e6f755bcecc5"
    "d41dfa226bcb2152b79a4c10a416ed9e487aa7e4f373fb924f8e2a595e8d15dd"
    "2dd73035081b37d653f8e01fad0ab64b14af18753ccdd827be4428e986ccf593"
    "4d40ce17aec9ffdae532766f8c57077829bb9f8b0950ca91fcb0f1bdb4065b9d"
    "98417cee5a3eb987610b5f63a9f0a5bad297562edc1e6d2f9671a0c6422690f6"
    "db94bf7d6e3b334743e7c8803d6034d512647977a6b8f95d881a138ade3f49c7"
    "acef66817be20d675c9ca2c045fd467e8404f27f8f2301fe4ec3820283",
    "538479160e7a2dfd5d73786d292e324a246bf612dbcd7040473794aaece41f62"
    "0cc9fc1127cf63f5b8e696759f053bea4db63a54154e563d341028047c609c2b"
    "c09507cae7902c680914800b233087fac4315fc87e58daee42cb5ec76a5c4557"
    "d56785bae1a99db7bfa691410f92b3f76ffbad64d12636dc215038553f3eb466"
    "9ef871a106d2f4bb9aab0a18afd6f220d0bc25c535ac5244a4ef8e7b0dd82f1d"
    "a8edeb1cd3a28843ce8dcc02feb13c774c986997f3bde58619464b59d42217b2"
    "7f089949a7749b1bdd1eff61f0c633a5ae4839be5b7de9e88fe0b5828c1365d9"
    "c181df1ae2895af9d772e36e76932ac3a083b04f8b518ade01f1b96c",
    "ead16253c47a3327f436e83ba1b2a8afd71638bc11346b2429bd48cb71763955"
    "c5dfc9b61f910e847eecfc3ada2c2879f64e749fb70fcf44e21249d9a6ac6d59"
    "3d319d6fd0e3456c51468658cc8789148eeb8d3fe45e561d7357fe136e1c615f"
    "abd2e6aaeeef205df268e1cab85c3742ff2b98a9351ec8b4c777f563090da585"
    "52978bc617e74a5b7c4b18fd7280671594304c47cdfa81a48c2dbe06f11a7b21"
    "93d369990c2254a7430407662e65db6a889b322526bae9831995dcb970f840a0"
    "ce02d5c0bbedb04d75609a2fd864f08add5a9e08b1a20a90230be04ffb41f9b3"
    "8f827850aed43c96f32abfc33e1b7dd6b5dec19c7fade5f7100192",
    "11539c386c390fd1790dfb489633525174c6548bc46fa4d7aaecd8b416503fac"
    "4559fe3cf9a262408df11ff29fbdc0a6af6ba5ccbc4bdedcd924132ef4b260fd"
    "08d63b8a12dbb7be264e8fba66b6a05822fad472b9845f78a870e8298c14b83a"
    "4c7619613644d25e1825ff899b654a92e4c5cb2b69f7a9b132ef2c02fc6e9023"
    "dad01e34ee6893ceb0862a677c75564781980e7e7b7ae10cea3d971b287f6aeb"
    "916406df9542c7b35d203163d5a7ed21bfe9831dc999f8c1f337a1c843e0ae35"
    "4115557d46072794499de582cd4dcf1cad77e22fdd109e88cae79a2df5e6e3d3"
    "3e711a735bab85f0805a0b1757b50a8e6df630bb87044fc35c01",
};
// Works for lower-case digits only: '7' gives 7 and 'b' gives 1 + 10 = 11. One comparison is
// enough because digits come before letters in ASCII.
uint8_t hexDigit(char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); }

using ColumnLists = std::array<std::array<uint8_t, 256>, kLastStoredM - kFirstStoredM + 1>;

ColumnLists decodeColumnLists()
{
    // Zero-filled first, because the list for m has 256 - m values and leaves the last m of its
    // 256 places unwritten.
    ColumnLists lists{};
    for (std::size_t list = 0; list < lists.size(); ++list) {
        const std::string_view hex = kColumnHex[list];
        // Two digits make one byte, so the pair at i lands in place i / 2; "a7" gives 10 << 4 | 7
        // = 167.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            lists[list][i / 2] = static_cast<uint8_t>(hexDigit(hex[i]) << 4 | hexDigit(hex[i + 1]));
    }
    return lists;
}

} // namespace

// r = 0 would read before the table; generatorElement answers for row 0 before it asks for a
// value.
uint8_t rowValue(int r) { return kRowValues[r - 1]; }

uint8_t rowFactor(int m, int r) { return kRowFactors[m - kFirstStoredM][r - 1]; }

std::span<const uint8_t> storedColumnValues(int m)
{
    if (m < kFirstStoredM || m > kLastStoredM) return {};
    // A local static is initialised once even when several threads arrive together, and it lives
    // until the program ends, so the returned span stays valid.
    static const ColumnLists lists = decodeColumnLists();
    const auto& list = lists[static_cast<std::size_t>(m - kFirstStoredM)];
    // Cuts off the unused tail: m = 6 picks list 4 and returns 250 values, enough for the largest
    // k that k + m <= 256 allows.
    return {list.data(), static_cast<std::size_t>(256 - m)};
}

} // namespace test_receiver
