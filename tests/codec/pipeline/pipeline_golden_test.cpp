#include "pipeline_fixture.h"

#include <gtest/gtest.h>

namespace {

// FNV-1a over every byte handed to it.
struct Fnv1a {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t bytes)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
};

// Fingerprints of everything the pipeline put on the wire (payload bytes and
// the packet fields the codec decides) and of everything it reconstructed.
struct FingerprintWriter : PacketWriter {
    Fnv1a payload;
    uint32_t writePacket(const uint8_t* bytes, int32_t format, uint32_t length, uint32_t samples, bool keyframe,
                         bool difference, bool quadratureSilent, bool, bool, float, int32_t, float) override
    {
        payload.add(bytes, length);
        const int32_t fields[] = {format, static_cast<int32_t>(length), static_cast<int32_t>(samples), keyframe,
                                  difference, quadratureSilent};
        payload.add(fields, sizeof fields);
        return 12 + length;
    }
};

struct FingerprintTap : ReconstructionTap {
    Fnv1a reconstruction;
    void onBlockReconstructed(std::span<const double> l, std::span<const double> r, std::span<const double> q,
                              float energy) override
    {
        reconstruction.add(l.data(), l.size_bytes());
        reconstruction.add(r.data(), r.size_bytes());
        reconstruction.add(q.data(), q.size_bytes());
        reconstruction.add(&energy, sizeof energy);
    }
};

struct GoldenCase {
    int32_t format, bitRate;
    bool plus, vbr;
    bool tones;
    uint64_t payload, reconstruction;
};

// Recorded from the pipeline before its arithmetic was made faster: any
// change of a single bit on the wire or in the reconstruction, in any stream
// format or rate mode, fails here. The backward-adaptive predictors make every
// operation order part of the stream, so these values may only change together
// with the decoder, never through an optimisation of the codec. Their input
// comes through the demodulator, whose arithmetic is no part of the stream:
// when it changes, they are recorded anew, with the demodulator's quality
// test (DemodQuality) as the guard.
constexpr GoldenCase kGolden[] = {
    {0, 320, false, false, false, 5377926768649846529ull, 3834032657879899826ull},
    {0, 400, false, false, false, 486793990130965754ull, 12072326870016478989ull},
    {0, 360, false, false, true, 5097215708486755135ull, 17473307202483732756ull},
    {1, 320, false, false, false, 936200831605255753ull, 14649015113390974374ull},
    {1, 400, false, false, true, 17660902784471046149ull, 14011518411591061504ull},
    {2, 320, false, false, false, 160240802801815942ull, 8370987716994700314ull},
    {2, 576, false, false, false, 10896838394665668902ull, 16433243674547598541ull},
    {2, 800, false, false, true, 9754010414984173247ull, 5244076658313476891ull},
    {3, 320, false, false, false, 17896327052396609346ull, 2501849661425526104ull},
    {3, 800, false, false, false, 13968828331840298889ull, 2989757711236662453ull},
    {3, 1000, false, false, true, 9765820849729895210ull, 14935516019873827646ull},
    {3, 176, true, false, false, 9479935533632174624ull, 7535162247124676600ull},
    {3, 320, true, false, true, 11901576348923406719ull, 12347217597349467962ull},
    {3, 256, true, true, false, 12629430962232381410ull, 7683881589214853314ull},
    {3, 800, true, true, true, 2920992471007432831ull, 2619403087602758626ull},
};

TEST(PipelineGolden, EveryFormatAndRateModeCodesItsPinnedStream)
{
    for (const GoldenCase& c : kGolden) {
        TarvocomInstanceConfig config;
        applyStreamSetting(config, {c.format, c.bitRate, c.plus, c.vbr, 0.5f});
        FingerprintWriter writer;
        FingerprintTap tap;
        BlockPipeline pipeline(&config, &writer);
        pipeline.setReconstructionTap(&tap);
        feedBlocks(pipeline, 80, 0, c.tones ? demodulatedTones() : demodulatedMusic());
        EXPECT_EQ(writer.payload.value, c.payload)
            << "payload of format " << c.format << " at " << c.bitRate << (c.plus ? " Plus" : "")
            << (c.vbr ? " VBR" : "") << (c.tones ? " (tones)" : " (music)");
        EXPECT_EQ(tap.reconstruction.value, c.reconstruction)
            << "reconstruction of format " << c.format << " at " << c.bitRate << (c.plus ? " Plus" : "")
            << (c.vbr ? " VBR" : "") << (c.tones ? " (tones)" : " (music)");
    }
}

} // namespace
