// The demodulator's quality on real stereo music (the test composite's
// source) with known left and right: how cleanly left and right come back,
// how far one channel leaks into the other, how closely the pilot phase
// follows the pilot and the RDS baseband the RDS. The floors are the figures
// the demodulator reached with library trigonometry in its pilot loop (left
// 52.35 dB, right 57.78 dB, separation 52.36 and 57.77 dB, pilot within
// 7e-5 cycles, RDS 63.03 dB), less 1 dB, and a pilot phase within 1e-4 cycles,
// so that a cheaper arithmetic cannot cost audible or decodable quality.

#include "demod_run.h"

#include "tools/composite_generator/composite_generator.h"
#include "tools/composite_generator/music_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr double kRate = 192000.0;
constexpr std::size_t kLength = 4 * 192000;
constexpr std::size_t kFrom = 192000 / 2;     // the loop and the windows have settled
constexpr std::size_t kTo = kLength - 8192;   // the last frames are not finished
constexpr double kGain = 0.8;
constexpr double kRdsAmplitude = 0.04;

struct Music {
    std::vector<float> left, right;
};

const Music& music()
{
    static const Music m = [] {
        Music read;
        MusicSlice slice;
        slice.path = TARVO_TEST_MUSIC;
        slice.startSeconds = 40.0;
        const std::string error = readMusic(slice, kRate, kLength, read.left, read.right);
        EXPECT_EQ(error, "");
        return read;
    }();
    return m;
}

const std::vector<float>& rdsSignal()
{
    static const std::vector<float> rds = rdsBaseband({true, false, false, true, true, false, true, true, false, false,
                                                       false, true, false, true, false, true, true, true, false},
                                                      kRate, kLength);
    return rds;
}

std::vector<float> composite(const std::vector<float>& left, const std::vector<float>& right)
{
    CompositeSettings settings;
    settings.audioGain = kGain;
    settings.rdsAmplitude = kRdsAmplitude;
    settings.pilotStartPhase = 0.3;
    CompositeGenerator generator(settings);
    std::vector<float> x(kLength);
    generator.generate(left.data(), right.data(), nullptr, rdsSignal().data(), x.data(), kLength);
    return x;
}

// Signal to error, in dB, of an output against what it should be.
double snr(const std::vector<float>& output, const std::vector<float>& wanted, double scale)
{
    double signal = 0.0, error = 0.0;
    for (std::size_t n = kFrom; n < kTo; ++n) {
        const double w = scale * wanted[n];
        signal += w * w;
        error += (output[n] - w) * (output[n] - w);
    }
    return 10.0 * std::log10(signal / error);
}

double energyRatio(const std::vector<float>& wanted, const std::vector<float>& leaked)
{
    return decibels(rms(wanted, kFrom, kTo) / rms(leaked, kFrom, kTo));
}

// The largest distance, in cycles, of the demodulated pilot phase from the
// generator's pilot (the phase output of sample n belongs to sample n + 1).
double worstPilotPhaseError(const DemodOutputs& out)
{
    CompositeSettings settings;
    settings.pilotStartPhase = 0.3;
    const CompositeGenerator generator(settings);
    double worst = 0.0;
    for (std::size_t n = kFrom; n < kTo; ++n) {
        double d = double(out.pilotPhase[n]) - generator.pilotCycles(n + 1);
        d -= std::round(d);
        worst = std::max(worst, std::abs(d));
    }
    return worst;
}

TEST(DemodQuality, MusicComesBackWithItsSeparationAndPilotAndRds)
{
    const Music& m = music();
    ASSERT_EQ(m.left.size(), kLength);
    const std::vector<float> silence(kLength, 0.0f);
    TarvocomInstanceConfig config;
    const DemodOutputs stereo = demodulate(config, composite(m.left, m.right));
    const DemodOutputs leftOnly = demodulate(config, composite(m.left, silence));
    const DemodOutputs rightOnly = demodulate(config, composite(silence, m.right));
    ASSERT_GE(stereo.left.size(), kTo);

    const double leftSnr = snr(stereo.left, m.left, kGain);
    const double rightSnr = snr(stereo.right, m.right, kGain);
    const double leftToRight = energyRatio(leftOnly.left, leftOnly.right);
    const double rightToLeft = energyRatio(rightOnly.right, rightOnly.left);
    const double pilotError = worstPilotPhaseError(stereo);
    // The product of the in-phase carrier holds half the RDS signal.
    const double rdsSnr = snr(stereo.rds, rdsSignal(), kRdsAmplitude / 2.0);
    std::printf("L SNR %.2f dB, R SNR %.2f dB, separation L->R %.2f dB, R->L %.2f dB, "
                "pilot phase error %.3g cycles, RDS SNR %.2f dB\n",
                leftSnr, rightSnr, leftToRight, rightToLeft, pilotError, rdsSnr);
    RecordProperty("left_snr_db", std::to_string(leftSnr));
    RecordProperty("right_snr_db", std::to_string(rightSnr));

    EXPECT_GE(leftSnr, 51.35);
    EXPECT_GE(rightSnr, 56.78);
    EXPECT_GE(leftToRight, 51.36);
    EXPECT_GE(rightToLeft, 56.77);
    EXPECT_LE(pilotError, 1e-4);
    EXPECT_GE(rdsSnr, 62.03);
}

} // namespace
