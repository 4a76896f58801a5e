#pragma once

#include "audio/source_frame.h"
#include "config/instance_config.h"
#include "tools/test_decoder/stream_decoder.h"

#include <cstdint>
#include <functional>
#include <vector>

// Called with every data packet of a run as the independent test decoder
// decoded it, and the packet's length on the wire (header and payload).
using DecodedPacketHandler = std::function<void(const test_decoder::DecodedBlock&, uint32_t packetBytes)>;

// Runs `blocks` blocks of the frames (wrapping) through the block pipeline and
// the real packet framer, and decodes each data packet as a receiver would.
// Redundancy packets are left out.
void encodeAndDecode(TarvocomInstanceConfig& config, const std::vector<SourceFrame>& frames, uint32_t blocks,
                     const DecodedPacketHandler& onPacket);
