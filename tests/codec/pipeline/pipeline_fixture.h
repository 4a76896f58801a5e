#pragma once

#include "config/instance_config.h"
#include "audio/source_frame.h"
#include "codec/encoder/reconstruction_tap.h"
#include "codec/pipeline/block_pipeline.h"
#include "codec/pipeline/packet_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One packet as the pipeline handed it to the framer.
struct CapturedPacket {
    int32_t format = 0;
    std::vector<uint8_t> payload;
    uint32_t samples = 0;
    bool keyframe = false;
    bool difference = false;
    bool quadratureSilent = false;
};

struct CapturingWriter : PacketWriter {
    static constexpr uint32_t kHeaderBytes = 12;
    std::vector<CapturedPacket> packets;
    uint32_t writePacket(const uint8_t* payload, int32_t format, uint32_t length, uint32_t samples, bool keyframe,
                         bool difference, bool quadratureSilent, bool, bool, float, int32_t, float) override
    {
        packets.push_back({format, std::vector<uint8_t>(payload, payload + length), samples, keyframe, difference,
                           quadratureSilent});
        return kHeaderBytes + length;
    }
};

// Collects the left and right reconstruction of every block.
struct CollectingTap : ReconstructionTap {
    std::vector<double> left, right;
    void onBlockReconstructed(std::span<const double> l, std::span<const double> r, std::span<const double>,
                              float) override
    {
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
};

// The 192 kHz composites behind the two frame sets below.
const std::vector<float>& musicComposite();
const std::vector<float>& toneComposite();

// Demodulated frames of a real composite: two seconds of a music-like stereo
// mix (tones, a sweep and noise), a 19 kHz pilot and RDS, through the real
// demodulator. Made once per test program.
const std::vector<SourceFrame>& demodulatedMusic();
// The same path for a stereo pair of tones: 1 kHz left, 3.5 kHz right.
const std::vector<SourceFrame>& demodulatedTones();

// Any 192 kHz composite through the real demodulator.
std::vector<SourceFrame> demodulatedComposite(const std::vector<float>& composite);
// A composite file as the composite generator writes it (mono 32-bit float
// WAV at 192 kHz) through the real demodulator; empty when it cannot be read.
std::vector<SourceFrame> demodulatedFile(const std::string& path);

inline constexpr uint32_t kBlockFrames = 2040;

// The stream settings of one coding run.
struct StreamSetting {
    int32_t format, bitRate;
    bool plus, vbr;
    float interval;  // between keyframes, in seconds
};

// Puts them into the configuration, with VBR's noise level at 64.
void applyStreamSetting(TarvocomInstanceConfig& config, const StreamSetting& s);

// Feeds `blocks` blocks of the frames (wrapping) to the pipeline.
void feedBlocks(BlockPipeline& pipeline, uint32_t blocks, uint32_t firstBlock = 0,
                const std::vector<SourceFrame>& frames = demodulatedMusic());
