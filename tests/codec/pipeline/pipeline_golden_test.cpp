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
    {0, 320, false, false, false, 3398105187006885688ull, 3834032657879899826ull},
    {0, 400, false, false, false, 17184400552551984005ull, 12072326870016478989ull},
    {0, 360, false, false, true, 15092484040855553312ull, 7293687297352600361ull},
    {1, 320, false, false, false, 9348680285561173459ull, 4603357911603623346ull},
    {1, 400, false, false, true, 5410717035044536885ull, 17400866893673060290ull},
    {2, 320, false, false, false, 11170410279811622028ull, 16991751041517300969ull},
    {2, 576, false, false, false, 14387732837657093705ull, 4791243090214340433ull},
    {2, 800, false, false, true, 12950627573131863693ull, 3784340068133832446ull},
    {3, 320, false, false, false, 648895291391624833ull, 2501849661425526104ull},
    {3, 800, false, false, false, 13642030720195308578ull, 15397371338451430726ull},
    {3, 1000, false, false, true, 5517408333696895427ull, 11545936042191205419ull},
    {3, 176, true, false, false, 6538121706377039519ull, 7535162247124676600ull},
    {3, 320, true, false, true, 5109114650075861046ull, 7834974103648472369ull},
    {3, 256, true, true, false, 1831577979007580253ull, 17804333610260388439ull},
    {3, 800, true, true, true, 904358689879995537ull, 4072683169124942331ull},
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
