// test_decoder: receives the stream on a UDP port (or reads a capture file),
// undoes the protection when a key is given, rebuilds lost packets from the
// redundancy packets and decodes every block: the reconstructed left, right
// and quadrature samples, the block energy, the pilot phase, the GPS stamp and
// the RDS data bits.
//
//   test_decoder (--port <n> [--ipv6] [--seconds <n>] [--first-within <n>] [--capture <file>]
//                 | --file <capture>)
//                [--key <32 hex digits>] [--wav <prefix>] [--raw <file>] [--report <file>]
//
// With --first-within the listening seconds count from the first datagram,
// waited for at most that many seconds. With port 0 the system picks a free
// port, which the line "listening on port <n>" on standard error tells.
// --wav writes <prefix>.left.wav, <prefix>.right.wav and <prefix>.quadrature.wav
// (32-bit float at 38400 Hz, silence where blocks were lost or not decodable);
// --raw writes the exact reconstruction as little-endian doubles, left, right
// and quadrature per sample; the report (standard output by default) has one
// line per block.

#include "tools/composite_generator/wav_file.h"
#include "tools/test_decoder/block_report.h"
#include "tools/test_decoder/capture_file.h"
#include "tools/test_decoder/stream_decoder.h"
#include "tools/test_decoder/stream_order.h"
#include "tools/test_receiver/udp_receiver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr uint32_t kCodingRate = 38400;

struct Options {
    int port = -1;
    bool ipv6 = false;
    int seconds = 10;
    int firstWithin = 0;
    std::string capture;
    std::string file;
    std::optional<test_receiver::StreamKey> key;
    std::string wav;
    std::string raw;
    std::string report;
};

int usage()
{
    std::fprintf(stderr, "usage: test_decoder (--port <n> [--ipv6] [--seconds <n>] [--first-within <n>] [--capture <file>]\n"
                         "                     | --file <capture>)\n"
                         "                    [--key <32 hex digits>] [--wav <prefix>] [--raw <file>] [--report <file>]\n");
    return 2;
}

// Stores the value of an option that takes one; false for an unknown option or a bad key.
bool takeValue(Options& o, const std::string& arg, const char* value)
{
    if (arg == "--port") {
        o.port = std::atoi(value);
    } else if (arg == "--seconds") {
        o.seconds = std::atoi(value);
    } else if (arg == "--first-within") {
        o.firstWithin = std::atoi(value);
    } else if (arg == "--capture") {
        o.capture = value;
    } else if (arg == "--file") {
        o.file = value;
    } else if (arg == "--key") {
        o.key = test_receiver::parseKey(value);
        return static_cast<bool>(o.key);
    } else if (arg == "--wav") {
        o.wav = value;
    } else if (arg == "--raw") {
        o.raw = value;
    } else if (arg == "--report") {
        o.report = value;
    } else {
        return false;
    }
    return true;
}

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ipv6") {
            o.ipv6 = true;
            continue;
        }
        const bool hasValue = i + 1 < argc;
        if (!hasValue || !takeValue(o, arg, argv[++i])) return {};
    }
    if ((o.port < 0) == o.file.empty() || o.port > 65535) return {};
    return o;
}

std::optional<std::vector<std::vector<uint8_t>>> receive(const Options& o)
{
    if (!o.file.empty()) {
        test_decoder::CaptureContents contents = test_decoder::readCapture(o.file);
        if (!contents.error.empty()) std::fprintf(stderr, "%s\n", contents.error.c_str());
        if (contents.datagrams.empty() && !contents.error.empty()) return {};
        return std::move(contents.datagrams);
    }
    test_receiver::UdpReceiver receiver(o.ipv6 ? "::" : "0.0.0.0", static_cast<uint16_t>(o.port));
    if (!receiver.ok()) {
        std::fprintf(stderr, "cannot listen on port %d\n", o.port);
        return {};
    }
    // Port 0 lets the system pick one: whoever starts the decoder reads it here.
    std::fprintf(stderr, "listening on port %u\n", receiver.port());
    receiver.listen(std::chrono::seconds(o.seconds), std::chrono::seconds(o.firstWithin));
    std::vector<std::vector<uint8_t>> datagrams;
    for (auto& datagram : receiver.datagrams()) datagrams.push_back(std::move(datagram.bytes));
    if (!o.capture.empty()) {
        test_decoder::CaptureWriter writer(o.capture);
        for (const auto& datagram : datagrams) writer.write(datagram);
        if (!writer.close()) std::fprintf(stderr, "cannot write %s\n", o.capture.c_str());
    }
    return datagrams;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) return usage();
    const auto datagrams = receive(*options);
    if (!datagrams) return 1;
    const test_decoder::ReceivedStream stream = test_decoder::reassembleStream(*datagrams, options->key);

    std::FILE* report = options->report.empty() ? stdout : std::fopen(options->report.c_str(), "w");
    if (!report) {
        std::fprintf(stderr, "cannot write %s\n", options->report.c_str());
        return 1;
    }
    test_decoder::StreamDecoder decoder(kCodingRate);
    test_decoder::DecodedAudio audio;
    test_decoder::DecodeSummary summary;
    for (const auto& packet : stream.packets) {
        const test_decoder::DecodedBlock block = decoder.decode(packet);
        test_decoder::writeBlockLine(report, block);
        audio.append(block, kCodingRate);
        summary.count(block);
    }
    std::fprintf(report, "datagrams=%zu rejected=%zu data=%zu rebuilt=%zu decoded=%zu waiting=%zu malformed=%zu lost_samples=%llu\n",
                 stream.datagrams, stream.rejected, stream.packets.size(), stream.rebuilt, summary.decoded,
                 summary.waiting, summary.malformed, static_cast<unsigned long long>(summary.lostSamples));
    if (report != stdout) std::fclose(report);

    bool ok = true;
    if (!options->wav.empty()) {
        ok = writeFloatWav(options->wav + ".left.wav", kCodingRate, audio.leftFloat()) && ok;
        ok = writeFloatWav(options->wav + ".right.wav", kCodingRate, audio.rightFloat()) && ok;
        ok = writeFloatWav(options->wav + ".quadrature.wav", kCodingRate, audio.quadratureFloat()) && ok;
    }
    if (!options->raw.empty()) ok = audio.writeRaw(options->raw) && ok;
    if (!ok) std::fprintf(stderr, "cannot write the decoded audio\n");
    return ok ? 0 : 1;
}
