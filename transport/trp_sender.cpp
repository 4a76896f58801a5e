/*
 * Frames each block's payload as a data packet and passes it to the override sink or the send
 * queue. writePacket builds header and payload in one buffer, sends them, then stores the packet
 * in the redundancy group, whose own packets come back through send. The sample counter in each
 * header is the position of the block's first sample.
 */
#include "transport/trp_sender.h"

#include "config/instance_config.h"
#include "transport/trp_packet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A random start in 0 .. 2^32 from the C generator reduced to 0..32767, which
// the controller seeds with the time.
uint64_t randomCounterStart()
{
    const int r = std::rand() % 32768; // NOLINT(concurrency-mt-unsafe): drawn once, by the controller that seeded it
    return static_cast<uint64_t>(r / 32767.0 * static_cast<double>(TRPSender::kCounterModulus));
}

} // namespace

TRPSender::TRPSender(TarvocomInstanceConfig* config)
    : Networking::Sender(config),
      sampleCounter_(randomCounterStart()),
      redundancyGroup_(std::make_unique<RedundancyGroup>(
          config, [this](const uint8_t* packet, uint32_t length, int64_t counter, TRP::Priority priority) {
              // send looks at the override on each call, so one installed after construction also
              // receives the group's packets.
              send(packet, length, counter, priority);
          }))
{
}

TRPSender::~TRPSender() = default;

void TRPSender::send(const uint8_t* packet, uint32_t length, int64_t sampleCounter, TRP::Priority priority)
{
    if (sinkOverride_)
        sinkOverride_(packet, length, sampleCounter, priority);
    else
        queuePacket(packet, length, priority);
}

uint32_t TRPSender::writePacket(const uint8_t* payload, int32_t streamFormat, uint32_t payloadLength,
                                uint32_t sampleCount, bool keyframe, bool differenceCoding, bool quadratureSilent,
                                bool soundcardSource, bool stampValid, float stampOffset, int32_t stampCode,
                                float peak)
{
    const TrpHeaderFields fields{streamFormat, keyframe,   differenceCoding, quadratureSilent,
                                 soundcardSource, stampValid, stampOffset, stampCode,
                                 peak, static_cast<uint32_t>(sampleCounter_), sampleCount};
    const std::size_t headerLength = writeTrpHeader(packetBuffer_, fields);
    const uint32_t length = static_cast<uint32_t>(headerLength + payloadLength);
    // Only the copy is cut to the buffer; length keeps the full size, so the test below catches an
    // oversized packet. With a 15-byte header, a payload of 4080 bytes makes 4095 and still goes
    // out whole.
    std::memcpy(packetBuffer_ + headerLength, payload,
                std::min<std::size_t>(payloadLength, sizeof packetBuffer_ - headerLength));

    // A packet that protection could not fit into a queue slot is not sent.
    if (length > kMaxPacketLength) {
        logLimited(tooLargeThrottle_, config_->getLogger(), TarvoLogger::LogLevel::Error, "Packet too large! {} bytes",
                   length);
    } else if (sinkOverride_) {
        sinkOverride_(packetBuffer_, length, static_cast<int64_t>(sampleCounter_), TRP::Priority::High);
    } else {
        queuePacket(packetBuffer_, length, TRP::Priority::High);
    }
    redundancyGroup_->store(packetBuffer_, length, sampleCounter_, sampleCount);
    // The counter also moves past a block whose packet was not sent, so later headers keep their
    // true position. It wraps like the header's 32-bit field: 4294967000 plus 480 samples gives
    // 184.
    sampleCounter_ = (sampleCounter_ + sampleCount) % kCounterModulus;
    return length;
}
