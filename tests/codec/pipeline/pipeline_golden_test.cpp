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
// with the decoder, never through an optimisation.
constexpr GoldenCase kGolden[] = {
    {0, 320, false, false, false, 11265468554063386805ull, 3834032657879899826ull},
    {0, 400, false, false, false, 310158405661234156ull, 12072326870016478989ull},
    {0, 360, false, false, true, 15676137265409670586ull, 16025827278380162948ull},
    {1, 320, false, false, false, 5457736384053741282ull, 4603357911603623346ull},
    {1, 400, false, false, true, 16315098425306132807ull, 4105174970518707234ull},
    {2, 320, false, false, false, 11140301106529520891ull, 3987688407271517128ull},
    {2, 576, false, false, false, 14163708441222676728ull, 4791243090214340433ull},
    {2, 800, false, false, true, 8505578058662642319ull, 10435468871319443969ull},
    {3, 320, false, false, false, 7782807886406301610ull, 2501849661425526104ull},
    {3, 800, false, false, false, 7696138710675740645ull, 1599074780152600808ull},
    {3, 1000, false, false, true, 5707299588272694910ull, 16731322447622238737ull},
    {3, 176, true, false, false, 10068940974907780910ull, 7535162247124676600ull},
    {3, 320, true, false, true, 14592425167338552547ull, 7877318310190175086ull},
    {3, 256, true, true, false, 17965950495924106234ull, 17804333610260388439ull},
    {3, 800, true, true, true, 7419393316743954351ull, 17708760482116712371ull},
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
