#include "tools/composite_generator/wav_file.h"

#include <cstdio>
#include <cstring>

namespace {

void put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put16(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

bool writeFloatWav(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    std::vector<unsigned char> header;
    header.reserve(58);
    putTag(header, "RIFF");
    put32(header, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    putTag(header, "WAVE");
    putTag(header, "fmt ");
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
    return std::fclose(file) == 0 && ok;
}
