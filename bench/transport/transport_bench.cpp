// Send path and erasure code: protect + send of one packet to 1 and to 100
// loopback destinations, one group's redundancy encode, and the block thread's
// share of a packet (framing and the group's copy, with the encode of every
// 64th packet).

#include "config/instance_config.h"
#include "transport/fec/cauchy_encoder.h"
#include "transport/fec/cauchy_matrix.h"
#include "transport/net/udp_destination.h"
#include "transport/stream_protector.h"
#include "transport/trp_sender.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A bound socket that is never read: the kernel drops what overflows its
// buffer, so the sender sees ordinary successful sends.
class SilentReceiver {
public:
    SilentReceiver()
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port is left at zero by the initialiser, so the kernel picks a free one and parallel
        // runs do not collide.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        socklen_t length = sizeof address;
        // Reads back the port the kernel chose, in network byte order; if the bind failed, port_
        // stays 0.
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentReceiver() { ::close(socket_); }
    uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

// One iteration protects the packet once and sends the result to every destination, so argument
// 100 means one protect and 100 sends. The destinations are separate objects that share the one
// receiver's port. The key and the protect flag are set before the encryptor is built from the
// config.
void ProtectAndSend(benchmark::State& state)
{
    TarvocomInstanceConfig config;
    config.stream.pendingKeyText.set("000102030405060708090a0b0c0d0e0f");
    config.stream.protectStream = true;
    StreamEncryptor encryptor(&config);
    SilentReceiver receiver;
    std::vector<std::unique_ptr<UdpDestination>> destinations;
    for (int i = 0; i < state.range(0); ++i) {
        destinations.push_back(std::make_unique<UdpDestination>(&config));
        destinations.back()->resolve("127.0.0.1", std::to_string(receiver.port()));
        destinations.back()->openSocket(true);
    }
    // A data packet of the default stream: about 425 bytes of payload.
    std::vector<uint8_t> packet(435), buffer(4096);
    std::mt19937 random(1);
    for (auto& byte : packet) byte = static_cast<uint8_t>(random());
    for (auto _ : state) {
        // protect works in place, so each iteration starts again from the plain packet; without
        // the copy it would process its own previous output. The 4096-byte buffer leaves room for
        // a result longer than the 435 bytes put in.
        std::copy(packet.begin(), packet.end(), buffer.begin());
        const uint32_t length = encryptor.protect(buffer.data(), static_cast<uint32_t>(packet.size()));
        for (auto& destination : destinations) destination->send(buffer.data(), length);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(ProtectAndSend)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void RedundancyEncode(benchmark::State& state)
{
    const int k = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const int blockSize = static_cast<int>(state.range(2));
    // The matrices are prepared ahead of the loop, which keeps that cost out of the encode's time.
    cauchy::prepareMatrices();
    std::mt19937 random(2);
    std::vector<std::vector<uint8_t>> data(k, std::vector<uint8_t>(blockSize));
    std::vector<const uint8_t*> pointers;
    for (auto& block : data) {
        for (auto& byte : block) byte = static_cast<uint8_t>(random());
        // These pointers stay valid because data already has its k blocks and none is resized
        // afterwards.
        pointers.push_back(block.data());
    }
    // Holds m recovery blocks back to back: 4 x 432 = 1728 bytes in the smallest case, 128 x 4080
    // = 522240 in the largest.
    std::vector<uint8_t> recovery(static_cast<std::size_t>(m) * blockSize);
    FecWorkspace workspace;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cauchy256Encode(workspace, k, m, pointers.data(), recovery.data(), blockSize));
        benchmark::ClobberMemory();
    }
}
// The first case matches the group that WritePacket configures, 64 packets with 4 redundant ones.
// The other two reach k + m = 256, the most that a Cauchy matrix over byte-sized field elements
// allows, once with few recovery blocks and once with as many as data blocks.
BENCHMARK(RedundancyEncode)
    ->ArgNames({"k", "m", "B"})
    ->Args({64, 4, 432})
    ->Args({250, 6, 4080})
    ->Args({128, 128, 4080})
    ->Unit(benchmark::kMicrosecond);

// The reported time is an average over all packets, so the encode at the end of a group is spread
// over the packets of that group. The empty sink discards what the framer hands it, which leaves
// the cost of sending to ProtectAndSend.
void WritePacket(benchmark::State& state)
{
    TarvocomInstanceConfig config;
    config.stream.redundancyDelay = 64;
    config.stream.redundancyOverhead = 4;
    auto framer = std::make_unique<TRPSender>(&config);
    framer->setSinkOverride([](const uint8_t*, uint32_t, int64_t, TRP::Priority) {});
    std::vector<uint8_t> payload(425, 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(framer->writePacket(payload.data(), 3, static_cast<uint32_t>(payload.size()), 2040,
                                                     false, false, false, true, false, 0, 0, 0.5f));
}
BENCHMARK(WritePacket)->Unit(benchmark::kMicrosecond);

} // namespace
