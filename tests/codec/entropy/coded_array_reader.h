/*
 * Decodes arrays written by the entropy coders so that tests can compare them with the input. The
 * bit functions advance one shared position, symbol() matches codes bit by bit on top of them, and
 * the two read functions parse a header and then collect values. The code map is filled once per
 * object, so a reader serves one array with one code.
 */
#pragma once

#include "codec/entropy/entropy_coder.h"
#include "codec/entropy/legacy_entropy_coder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Reads coded arrays back, the way a receiver does: the header, the code
// rebuilt from it (stream formats 1 to 3) or taken from the coder's table
// (stream format 0), then exactly count values.
class CodedArrayReader {
public:
    CodedArrayReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    uint32_t bit()
    {
        // Bits are taken from the top of each byte downwards. Past the end they read as 0 while
        // the position still advances, which also ends a unary count there.
        const uint32_t b = pos_ / 8 < size_ ? (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u : 0u;
        ++pos_;
        return b;
    }

    uint64_t bits(uint32_t n)
    {
        uint64_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }

    uint32_t unary()
    {
        // Counts the ones before the first zero and consumes that zero: 1110 gives 3.
        uint32_t k = 0;
        while (bit() != 0) ++k;
        return k;
    }

    uint32_t bytesRead() const { return (pos_ + 7) / 8; }

    // Decodes one symbol with a table indexed by symbol + bias.
    template <class Table>
    int32_t symbol(const Table& table, int32_t first, int32_t last, int32_t bias)
    {
        // Symbols of length 0 have no code and are left out. Length is part of the key because 0
        // and 00 have the same numeric value.
        if (codes_.empty())
            for (int32_t s = first; s <= last; ++s)
                if (table[s + bias].length != 0) codes_[{table[s + bias].length, table[s + bias].code}] = s;
        uint64_t code = 0;
        for (uint32_t length = 1; length <= 64; ++length) {
            code = (code << 1) | bit();
            const auto it = codes_.find({length, code});
            if (it != codes_.end()) return it->second;
        }
        // No code of up to 64 bits matched; the result lies outside any symbol range used here.
        return 0x7FFFFFFF;
    }

    std::vector<int32_t> readEntropyArray(TarvocomInstanceConfig* config, uint32_t count, int32_t bitRate,
                                          int32_t streamFormat, int32_t escapeBits)
    {
        // Group counts and the escape count take 3 bits each before format 3 and 4 bits from it
        // on, so one group in format 3 makes a header of 8 + 4 + 4 = 16 bits.
        const uint32_t w = streamFormat < 3 ? 3 : 4;
        const auto last = uint32_t(bits(8));
        std::vector<uint32_t> groupCounts(last + 1);
        for (uint32_t& c : groupCounts) c = uint32_t(bits(w));
        const auto escapes = uint32_t(bits(w));
        auto builder = std::make_unique<HuffmanCodeBuilder>(config);
        EntropyCodeTable table;
        // The receiver gets counts, not codes, so this call needs the same counts, groups and
        // zero-run setting as the writer's.
        builder->buildHuffmanCode(groupCounts.data(), last + 1, escapes, MagnitudeGroups::forBitRate(bitRate), true,
                                  table);
        // Run lengths grow as 5, 8, 13, 21 and so on, each the sum of the two before; nine ones
        // and a zero select runs[9] = 377.
        uint32_t runs[40] = {5, 8};
        for (int k = 2; k < 40; ++k) runs[k] = runs[k - 1] + runs[k - 2];
        std::vector<int32_t> values;
        while (values.size() < count) {
            const int32_t s = symbol(table, -255, 256, EntropyAlphabet::kSymbolBias);
            // The stream has no end mark, so the loop stops by count. An escape's symbol carries
            // the sign and the raw bits only the magnitude.
            if (s == EntropyAlphabet::kZeroRun) values.insert(values.end(), runs[unary()], 0);
            else if (s == EntropyAlphabet::kPositiveEscape) values.push_back(int32_t(bits(uint32_t(escapeBits))));
            else if (s == EntropyAlphabet::kNegativeEscape) values.push_back(-int32_t(bits(uint32_t(escapeBits))));
            else values.push_back(s);
        }
        return values;
    }

    std::vector<int32_t> readLegacyArray(const LegacyEntropyCoder& coder, uint32_t count, bool zeroRuns)
    {
        const int32_t t = coder.turnoverPoint();
        const auto length = uint32_t(bits(4)) + 1;
        // The code comes from the coder itself, so the header's 4-bit fields are only skipped.
        bits(4 * length);
        // Gives the coder's code() the index syntax that symbol() expects.
        struct Table {
            const LegacyEntropyCoder& c;
            HuffmanCode operator[](int32_t v) const { return c.code(v); }
        } table{coder};
        std::vector<int32_t> values;
        while (values.size() < count) {
            const int32_t s = symbol(table, -(t + 1), t + 1, 0);
            if (s == t + 1) values.push_back(int32_t(bits(uint32_t(coder.escapeBits()))));
            else if (s == -(t + 1)) values.push_back(-int32_t(bits(uint32_t(coder.escapeBits()))));
            else values.push_back(s);
            // A zero that completes the array has no run count after it. Otherwise k ones add
            // 2^(k-1) zeros: 1110 after a zero adds 4, making 5 in total.
            if (zeroRuns && s == 0 && values.size() < count) {
                const uint32_t k = unary();
                if (k > 0) values.insert(values.end(), std::size_t(1) << (k - 1), 0);
            }
        }
        return values;
    }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_ = 0;
    std::map<std::pair<uint32_t, uint64_t>, int32_t> codes_;
};
