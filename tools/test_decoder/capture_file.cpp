/*
 * Stores datagrams as length-prefixed records behind a signature and reads them back into memory.
 * The writer keeps one sticky success flag from the constructor through each write to close, so a
 * caller may write without checking and ask once at the end. The reader checks the signature
 * first, then takes records until the data ends or a record is refused.
 */
#include "tools/test_decoder/capture_file.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace test_decoder {

namespace {

constexpr std::array<char, 8> kMagic{'T', 'R', 'V', 'C', 'C', 'A', 'P', '1'};
// Checked before the buffer is allocated, so a corrupt prefix cannot ask for up to 4 GB.
constexpr uint32_t kLargestDatagram = 65536;

} // namespace

CaptureWriter::CaptureWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
{
    if (file_) ok_ = std::fwrite(kMagic.data(), 1, kMagic.size(), file_) == kMagic.size();
}

CaptureWriter::~CaptureWriter() { close(); }

// Once ok_ is false nothing more is written, so no record follows a broken one. The shifts fix the
// byte order on any host: length 300 is stored as 2C 01 00 00. An empty datagram is a prefix
// alone.
void CaptureWriter::write(const std::vector<uint8_t>& datagram)
{
    if (!file_) return;
    const auto length = static_cast<uint32_t>(datagram.size());
    const uint8_t prefix[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    ok_ = ok_ && std::fwrite(prefix, 1, 4, file_) == 4;
    ok_ = ok_ && (datagram.empty() || std::fwrite(datagram.data(), 1, datagram.size(), file_) == datagram.size());
}

// The first call gives the result of the whole capture; later calls return false because file_ is
// already null. The destructor drops this result, so call close() where it matters.
bool CaptureWriter::close()
{
    if (!file_) return false;
    ok_ = std::fclose(file_) == 0 && ok_;
    file_ = nullptr;
    return ok_;
}

CaptureContents readCapture(const std::string& path)
{
    CaptureContents contents;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        contents.error = "cannot open " + path + ": " + std::strerror(errno);
        return contents;
    }
    std::array<char, 8> magic{};
    if (std::fread(magic.data(), 1, magic.size(), file) != magic.size() || magic != kMagic) {
        contents.error = path + " is not a stream capture";
        std::fclose(file);
        return contents;
    }
    uint8_t prefix[4];
    while (std::fread(prefix, 1, 4, file) == 4) {
        // The top byte is widened first, because a value of 128 or more shifted by 24 does not fit
        // a signed int.
        const uint32_t length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<uint32_t>(prefix[3]) << 24;
        if (length > kLargestDatagram) {
            contents.error = "datagram length " + std::to_string(length) + " beyond any datagram";
            break;
        }
        std::vector<uint8_t> datagram(length);
        if (length > 0 && std::fread(datagram.data(), 1, length, file) != length) {
            contents.error = "capture ends inside a datagram";
            break;
        }
        contents.datagrams.push_back(std::move(datagram));
    }
    std::fclose(file);
    return contents;
}

} // namespace test_decoder
