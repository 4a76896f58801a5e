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
    {1, 400, false, false, true, 12809730506192945091ull, 10630567059241224538ull},
    {2, 320, false, false, false, 9334672418655621018ull, 5738547858920152697ull},
    {2, 576, false, false, false, 13231630127004749033ull, 11565880515126632580ull},
    {2, 800, false, false, true, 1035270848189592695ull, 11719730874791486795ull},
    {3, 320, false, false, false, 17896327052396609346ull, 2501849661425526104ull},
    {3, 800, false, false, false, 11131194067333376822ull, 2753755095486886373ull},
    {3, 1000, false, false, true, 7737773936610343163ull, 5906238554219379984ull},
    {3, 176, true, false, false, 9479935533632174624ull, 7535162247124676600ull},
    {3, 320, true, false, true, 9835221150239414659ull, 3409913493631166176ull},
    {3, 256, true, true, false, 12629430962232381410ull, 7683881589214853314ull},
    {3, 800, true, true, true, 10728230404136140881ull, 7507082148991379281ull},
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
