/*
 * Codes an array in a single forward pass after counting it. buildCode must run first in every
 * call: it starts the writer, writes the scaled group counts as the header and builds the code
 * table from those same counts. encode then sends non-zero values through writeSymbol and zeros
 * through writeZeros, which may leave part of a run for the next turn. The first value that does
 * not fit ends the call with 0.
 */
#include "codec/entropy/entropy_coder.h"

#include "config/instance_config.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Zero runs stand for Fibonacci lengths from 5 on; 30 of them pass any array.
constexpr uint32_t kRunLengths = 30;

constexpr std::array<uint32_t, kRunLengths> makeRunLengths()
{
    std::array<uint32_t, kRunLengths> f{};
    f[0] = 5;
    f[1] = 8;
    for (uint32_t k = 2; k < kRunLengths; ++k) f[k] = f[k - 1] + f[k - 2];
    return f;
}

constexpr std::array<uint32_t, kRunLengths> kRunLength = makeRunLengths();

// Unsigned negation also covers the lowest int32_t, whose magnitude 2^31 has no signed form.
uint32_t magnitude(int32_t v) { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

} // namespace

EntropyCoder::EntropyCoder(TarvocomInstanceConfig* config) : config_(config), builder_(config) {}

void EntropyCoder::buildCode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, int32_t bitRate,
                             uint32_t fieldBits)
{
    std::fill(std::begin(magnitudeCounts_), std::end(magnitudeCounts_), 0u);
    escapeCount_ = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = magnitude(values[i]);
        if (m >= MagnitudeGroups::kMagnitudes) ++escapeCount_;
        else ++magnitudeCounts_[m];
    }

    const MagnitudeGroups groups = MagnitudeGroups::forBitRate(bitRate);
    std::fill(std::begin(groupCounts_), std::end(groupCounts_), 0u);
    uint32_t largest = 0;
    uint32_t last = 0;
    for (uint32_t g = 0; g < groups.count; ++g) {
        for (uint32_t j = 0; j < groups.usedWidth(g); ++j) groupCounts_[g] += magnitudeCounts_[groups.first[g] + j];
        largest = std::max(largest, groupCounts_[g]);
        if (groupCounts_[g] != 0) last = g;
    }

    // Counts scaled to fieldBits bits; a non-zero count never becomes 0. An
    // empty array has nothing to scale and codes as an all-zero header.
    const uint32_t divisor = std::max(largest, escapeCount_);
    // The final - 1 keeps the largest count inside the field after scaled() adds 1: with 3 bits
    // and divisor 100 the scale is 71, so 100 becomes 7, 50 becomes 4 and 1 stays 1.
    const uint32_t scale = divisor == 0 ? 0 : (((1u << fieldBits) - 1) * 1024 - 1) / divisor;
    const auto scaled = [scale](uint32_t c) { return uint32_t(uint64_t(c) * scale / 1024) + (c != 0 ? 1 : 0); };
    // The scaled counts replace the exact ones because the code must be built from what the header
    // carries.
    for (uint32_t g = 0; g <= last; ++g) groupCounts_[g] = scaled(groupCounts_[g]);
    escapeCount_ = scaled(escapeCount_);

    writer_.start(out, limit);
    writer_.write(last, 8);
    for (uint32_t g = 0; g <= last; ++g) writer_.write(groupCounts_[g], fieldBits);
    writer_.write(escapeCount_, fieldBits);

    builder_.buildHuffmanCode(groupCounts_, last + 1, escapeCount_, groups, true, codeTable_);
}

bool EntropyCoder::writeSymbol(int32_t value, uint32_t limit)
{
    const uint32_t m = magnitude(value);
    // The range check must come before code(), which indexes the table by the value.
    if (m < MagnitudeGroups::kMagnitudes) {
        const HuffmanCode& own = code(value);
        if (own.length != 0) {
            if (!writer_.fits(own.length, limit)) return false;
            writer_.write(own.code, own.length);
            return true;
        }
    }
    const HuffmanCode& escape =
        code(value > 0 ? EntropyAlphabet::kPositiveEscape : EntropyAlphabet::kNegativeEscape);
    // The escape symbol carries the sign, the raw bits the magnitude. Only the low rawBits are
    // sent, so W must cover the largest magnitude: with 8 bits, 300 would go out as 44.
    const uint32_t rawBits = uint32_t(std::clamp(escapeBits_, 0, 32));
    if (!writer_.fits(escape.length + rawBits, limit)) return false;
    writer_.write(escape.code, escape.length);
    writer_.write(m, rawBits);
    return true;
}

// Codes the zeros from values[i] on and advances i past those it consumed.
bool EntropyCoder::writeZeros(const int32_t* values, uint32_t count, uint32_t& i, uint32_t limit)
{
    uint32_t run = 0;
    while (i + run < count && values[i + run] == 0) ++run;
    if (run < kRunLength[0]) {
        ++i;
        return writeSymbol(0, limit);
    }
    // Picks the longest listed length within the run and leaves the rest to later calls: 20 zeros
    // are consumed as 13, 5, 1 and 1.
    uint32_t k = 0;
    while (k + 1 < kRunLengths && kRunLength[k + 1] <= run) ++k;
    const uint32_t zeros = kRunLength[k];
    i += zeros;

    const HuffmanCode& zero = code(0);
    const HuffmanCode& escape = code(EntropyAlphabet::kZeroRun);
    // The escape is used when it is no longer than the plain zeros: with a 1-bit zero code and a
    // 6-bit escape, 5 zeros go singly (5 bits against 7) but 13 go as an escape (9 against 13).
    if (zero.length == 0 || uint64_t(escape.length) + k + 1 <= uint64_t(zero.length) * zeros) {
        if (!writer_.fits(escape.length, limit)) return false;
        writer_.write(escape.code, escape.length);
        if (!writer_.fits(k + 1, limit)) return false;
        writer_.writeUnary(k);
        return true;
    }
    for (uint32_t z = 0; z < zeros; ++z)
        if (!writeSymbol(0, limit)) return false;
    return true;
}

uint32_t EntropyCoder::fail()
{
    if (logLimited(failureReports_, config_->getLogger(), TarvoLogger::LogLevel::Error, "Failed to encode symbol"))
        config_->guiMessages.post(GuiMessageKind::Error, "Bitstream error - decoding failed. Check the log for details");
    return 0;
}

uint32_t EntropyCoder::encode(const int32_t* values, uint32_t count, uint8_t* out, uint32_t limit, int32_t bitRate,
                              int32_t streamFormat)
{
    buildCode(values, count, out, limit, bitRate, streamFormat < 3 ? 3 : 4);
    uint32_t i = 0;
    while (i < count) {
        // Both branches move i forward, the first by one and writeZeros by what it consumed, so
        // the loop ends.
        const bool written = values[i] != 0 ? writeSymbol(values[i++], limit) : writeZeros(values, count, i, limit);
        if (!written) return fail();
    }
    const uint32_t bytes = writer_.length();
    if (bytes > limit)
        logLimited(lengthReports_, config_->getLogger(), TarvoLogger::LogLevel::Error,
                   "Huff resulted in too many bytes, {} / {}", bytes, limit);
    return bytes;
}
