// libFuzzer target: arbitrary datagrams through the test receiver's protection
// check and stream reassembly, including the rebuilding of lost packets.

#include "tools/fuzz/fuzz_datagrams.h"
#include "tools/test_receiver/packet_unprotect.h"
#include "tools/test_receiver/stream_reassembler.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const bool protectedStream = data[0] & 1;
    const test_receiver::StreamKey key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    test_receiver::StreamReassembler stream([](const std::string&) {});
    for (const auto& datagram : fuzzDatagrams(data + 1, size - 1)) {
        if (!protectedStream) {
            stream.add(datagram);
        } else if (const auto packet = test_receiver::unprotect(datagram, key)) {
            stream.add(*packet);
        }
    }
    stream.finish();
    return 0;
}
