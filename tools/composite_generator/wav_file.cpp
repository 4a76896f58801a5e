/*
 * Writes and reads WAV files that hold one channel of 32-bit floats. The writer assembles the
 * whole header in memory with the put helpers and then appends the raw samples. The reader loads
 * the entire file into a byte vector and walks its chunks with the get helpers until it meets the
 * sample data. Those helpers do no bounds checks, so readFloatWav has to establish that the bytes
 * exist before it calls them.
 */
#include "tools/composite_generator/wav_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

void put32(std::vector<unsigned char>& out, uint32_t value)
{
    // Least significant byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put16(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

uint32_t get32(const std::vector<unsigned char>& in, std::size_t at)
{
    uint32_t value = 0;
    // Starts at the highest byte, the last of the four, to undo the order used by put32.
    for (int i = 3; i >= 0; --i) value = (value << 8) | in[at + static_cast<std::size_t>(i)];
    return value;
}

uint16_t get16(const std::vector<unsigned char>& in, std::size_t at)
{
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}

bool tagAt(const std::vector<unsigned char>& in, std::size_t at, const char* tag)
{
    return std::memcmp(in.data() + at, tag, 4) == 0;
}

} // namespace

bool writeFloatWav(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    std::vector<unsigned char> header;
    header.reserve(58);
    putTag(header, "RIFF");
    // The RIFF size leaves out its own tag and size field: 4 bytes for the form tag, 26 for the
    // format chunk, 12 for the fact chunk and 8 before the data, so 50 plus the data bytes.
    put32(header, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    // Eighteen bytes are the 16 basic format bytes and a two-byte extension size, written as zero
    // below.
    put32(header, 18);
    put16(header, 3);  // IEEE float
    put16(header, 1);  // mono
    put32(header, sampleRate);
    put32(header, sampleRate * sizeof(float));
    put16(header, sizeof(float));
    put16(header, 32);
    put16(header, 0);
    putTag(header, "fact");
    put32(header, 4);
    put32(header, static_cast<uint32_t>(samples.size()));
    putTag(header, "data");
    put32(header, dataBytes);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // x86-64 is little-endian, the byte order of the format.
    ok = ok && std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
    // The close comes first in the expression so that it also happens after a failed write; it can
    // itself report an error when buffered data does not reach the file.
    return std::fclose(file) == 0 && ok;
}

std::string readFloatWav(const std::string& path, uint32_t& sampleRate, std::vector<float>& samples)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot open " + path;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size test must come first, because the tag comparisons read up to byte 12.
    if (bytes.size() < 12 || !tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "WAVE")) return path + " is no WAV file";
    bool formatSeen = false;
    // Chunks follow one another, each padded to an even length.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t length = get32(bytes, at + 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees that body is not past the end, so this subtraction cannot
        // wrap, whatever length the file claims.
        if (length > bytes.size() - body) return path + " is truncated";
        if (tagAt(bytes, at, "fmt ")) {
            // The length test comes first and keeps the field reads inside the chunk. Format code
            // 3 is the one accepted, so float files marked with another code are refused.
            if (length < 16 || get16(bytes, body) != 3 || get16(bytes, body + 2) != 1 || get16(bytes, body + 14) != 32)
                return path + " does not hold mono 32-bit float samples";
            sampleRate = get32(bytes, body + 4);
            formatSeen = true;
        } else if (tagAt(bytes, at, "data")) {
            if (!formatSeen) return path + " has its data before its format";
            // Bytes beyond the last whole sample are dropped: a length of 10 gives two samples.
            samples.resize(length / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + body, samples.size() * sizeof(float));
            return {};
        }
        // An odd chunk is followed by a pad byte that its length does not count, so a length of 5
        // advances by 6.
        at = body + length + (length & 1);
    }
    return path + " has no data chunk";
}
