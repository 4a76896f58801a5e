// libFuzzer target: arbitrary datagrams as a stream, reassembled and decoded
// block by block, and each datagram also straight into a second decoder.

#include "tools/fuzz/fuzz_datagrams.h"
#include "tools/test_decoder/stream_decoder.h"
#include "tools/test_decoder/stream_order.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const auto datagrams = fuzzDatagrams(data, size);
    test_decoder::StreamDecoder direct;
    for (const auto& datagram : datagrams) direct.decode(datagram);
    const test_decoder::ReceivedStream stream =
        test_decoder::reassembleStream(datagrams, std::nullopt, [](const std::string&) {});
    test_decoder::StreamDecoder ordered;
    for (const auto& packet : stream.packets) ordered.decode(packet);
    return 0;
}
