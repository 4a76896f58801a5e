// test_receiver: listens for the stream on a UDP port, undoes the protection
// when a key is given, rebuilds lost data packets from the redundancy packets
// and prints one line per redundancy group and a summary (with the bytes of
// the data packets, received and rebuilt).
//
//   test_receiver <port> [--ipv6] [--key <32 hex digits>] [--seconds <n>] [--first-within <n>]
//
// With --first-within the listening seconds count from the first datagram,
// waited for at most that many seconds. With port 0 the system picks a free
// port, which the line "listening on port <n>" on standard error tells.

#include "tools/test_receiver/packet_unprotect.h"
#include "tools/test_receiver/stream_reassembler.h"
#include "tools/test_receiver/udp_receiver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

const char* outcomeName(test_receiver::GroupOutcome outcome)
{
    switch (outcome) {
    case test_receiver::GroupOutcome::Complete: return "complete";
    case test_receiver::GroupOutcome::Rebuilt: return "rebuilt";
    case test_receiver::GroupOutcome::Unrecoverable: return "unrecoverable";
    case test_receiver::GroupOutcome::Inconsistent: return "inconsistent";
    }
    return "?";
}

int usage()
{
    std::fprintf(stderr, "usage: test_receiver <port> [--ipv6] [--key <32 hex digits>] [--seconds <n>] [--first-within <n>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    bool ipv6 = false;
    int seconds = 10;
    int firstWithin = 0;
    std::optional<test_receiver::StreamKey> key;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--ipv6")) {
            ipv6 = true;
        } else if (!std::strcmp(argv[i], "--key") && i + 1 < argc) {
            key = test_receiver::parseKey(argv[++i]);
            if (!key) return usage();
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--first-within") && i + 1 < argc) {
            firstWithin = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    test_receiver::UdpReceiver receiver(ipv6 ? "::" : "0.0.0.0", port);
    if (!receiver.ok()) {
        std::fprintf(stderr, "cannot listen on port %u\n", port);
        return 1;
    }
    // Port 0 lets the system pick one: whoever starts the receiver reads it here.
    std::fprintf(stderr, "listening on port %u\n", receiver.port());
    receiver.listen(std::chrono::seconds(seconds), std::chrono::seconds(firstWithin));

    test_receiver::StreamReassembler stream;
    std::size_t rejected = 0;
    const auto datagrams = receiver.datagrams();
    for (const auto& datagram : datagrams) {
        const auto packet = key ? test_receiver::unprotect(datagram.bytes, *key) : datagram.bytes;
        if (packet) stream.add(*packet);
        else ++rejected;
    }
    stream.finish();
    for (const auto& report : stream.reports())
        std::printf("group %08x k=%d m=%d missing=%d redundancy=%d %s\n", report.firstCounter, report.k, report.m,
                    report.missingData, report.receivedRedundancy, outcomeName(report.outcome));
    // The data bytes follow the bit rate, which a test can thus watch from outside.
    std::size_t dataBytes = 0;
    for (const auto& [counter, packet] : stream.dataPackets()) dataBytes += packet.size();
    std::printf("datagrams=%zu rejected=%zu data=%zu rebuilt=%zu data_bytes=%zu\n", datagrams.size(), rejected,
                stream.dataPackets().size(), stream.rebuiltCounters().size(), dataBytes);
    return 0;
}
