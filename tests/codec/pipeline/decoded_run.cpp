#include "tests/codec/pipeline/decoded_run.h"

#include "codec/pipeline/block_pipeline.h"
#include "codec/pipeline/trp_packet_writer.h"
#include "tests/codec/pipeline/pipeline_fixture.h"
#include "transport/trp_sender.h"

void encodeAndDecode(TarvocomInstanceConfig& config, const std::vector<SourceFrame>& frames, uint32_t blocks,
                     const DecodedPacketHandler& onPacket)
{
    TRPSender sender(&config);
    test_decoder::StreamDecoder decoder;
    // The framer hands every packet to the sink on the block thread, before
    // writePacket returns, so the decoder needs no lock.
    sender.setSinkOverride([&](const uint8_t* bytes, uint32_t length, int64_t counter, TRP::Priority) {
        if (counter < 0) return;
        onPacket(decoder.decode({bytes, length}), length);
    });
    TrpPacketWriter writer(sender);
    BlockPipeline pipeline(&config, &writer);
    feedBlocks(pipeline, blocks, 0, frames);
}
