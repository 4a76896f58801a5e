// Bytes from a GPS receiver, split into reads at arbitrary times.
#include "audio/gps/nmea_parser.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    NmeaParser parser;
    int64_t now = 0;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each read gives its length and the time step.
        const std::size_t length = data[at] % 64u + 1u;
        now += static_cast<int64_t>(data[at]) * 7'000'000;
        ++at;
        const std::size_t n = std::min(length, size - at);
        parser.feed(reinterpret_cast<const char*>(data + at), n, now, [](NmeaParser::Outcome, const NmeaParser::Sentence& s) {
            if (s.code > 86399) __builtin_trap();
        });
        at += n;
    }
    return 0;
}
