#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace test_decoder {

// A capture of a stream as it arrived: the 8 bytes "TRVCCAP1", then each
// datagram as a 32-bit little-endian length followed by its bytes, protected
// packets as received, so the key is needed only when reading.
class CaptureWriter {
public:
    explicit CaptureWriter(const std::string& path);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    bool ok() const { return file_ != nullptr && ok_; }
    void write(const std::vector<uint8_t>& datagram);
    bool close();

private:
    std::FILE* file_ = nullptr;
    bool ok_ = true;
};

struct CaptureContents {
    std::vector<std::vector<uint8_t>> datagrams;
    std::string error; // empty when the whole file was read
};

// Reads every datagram of a capture; a missing or foreign file, or a record cut
// short, ends the read with the reason (the datagrams before it are kept).
CaptureContents readCapture(const std::string& path);

} // namespace test_decoder
