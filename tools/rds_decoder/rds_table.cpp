// tarvo_rds_table: how many RDS blocks the encoder's RDS section loses against
// a receiver that reads the composite directly. For each case a composite of
// real stereo music and the test station's RDS groups is generated, decoded
// directly (tarvo_rds_decoder's path) and through the demodulator and the RDS
// data encoder (the bits a payload carries); the block error rate of both is
// printed. The cases sweep the RDS carrier's phase against the pilot's third
// harmonic, the injection level, a bit clock off the pilot, and music whose
// stereo sideband reaches 57 kHz.
//
//   tarvo_rds_table MUSIC_FILE [SECONDS]

#include "audio/demod/demod_kernels.h"
#include "audio/demod/mpx_demodulator.h"
#include "codec/rds/rds_data_encoder.h"
#include "config/instance_config.h"
#include "tools/composite_generator/composite_generator.h"
#include "tools/composite_generator/music_reader.h"
#include "tools/composite_generator/rds_groups.h"
#include "tools/rds_decoder/block_count.h"
#include "tools/rds_decoder/rds_block_sync.h"
#include "tools/rds_decoder/rds_demodulator.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 192000.0;
constexpr uint32_t kBlockFrames = 2040;
constexpr uint64_t kSettleBits = 1188;  // the first second: both paths settle

struct Case {
    std::string name;
    double phaseDegrees = 0.0;
    double injection = 0.04;
    double clockPpm = 0.0;
    bool wideMusic = false;
    double noise = 0.0;  // rms of white noise added to the composite
};

struct Music {
    std::vector<float> left, right;
};

std::vector<Case> cases()
{
    std::vector<Case> table;
    for (int degrees = 0; degrees < 360; degrees += 30)
        table.push_back({"phase " + std::to_string(degrees), double(degrees)});
    for (int percent : {2, 3, 6, 10}) table.push_back({"injection " + std::to_string(percent) + " %", 0.0, percent / 100.0});
    for (int degrees : {0, 45}) {
        table.push_back({"clock +100 ppm, phase " + std::to_string(degrees), double(degrees), 0.04, 100.0});
        table.push_back({"clock -100 ppm, phase " + std::to_string(degrees), double(degrees), 0.04, -100.0});
    }
    for (int degrees : {0, 45, 90}) table.push_back({"music to 19 kHz, phase " + std::to_string(degrees), double(degrees), 0.04, 0.0, true});
    table.push_back({"music to 19 kHz, 2 %, +100 ppm, 60", 60.0, 0.02, 100.0, true});
    for (int degrees : {45, 135}) table.push_back({"injection 1.5 %, phase " + std::to_string(degrees), double(degrees), 0.015});
    // Noise as a weak signal brings it, at levels where a receiver starts to lose blocks.
    for (double noise : {0.05, 0.07, 0.09}) {
        for (int degrees : {0, 45}) {
            table.push_back({"noise " + std::to_string(int(noise * 1000)) + "e-3, phase " + std::to_string(degrees),
                             double(degrees), 0.04, 0.0, false, noise});
        }
    }
    return table;
}

std::vector<float> compositeOf(const Case& c, const Music& music, const std::vector<bool>& loopBits)
{
    const std::size_t count = music.left.size();
    // A bit clock slower by ppm stretches the bits over more samples.
    const std::vector<float> rds = rdsBaseband(loopBits, kRate * (1.0 - c.clockPpm * 1e-6), count);
    CompositeSettings settings;
    settings.rdsAmplitude = c.injection;
    settings.rdsPhase = c.phaseDegrees * std::numbers::pi / 180.0;
    CompositeGenerator generator(settings);
    std::vector<float> composite(count);
    generator.generate(music.left.data(), music.right.data(), nullptr, rds.data(), composite.data(), count);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, float(c.noise));
    if (c.noise > 0.0)
        for (float& x : composite) x += noise(random);
    return composite;
}

BlockCount direct(const std::vector<float>& composite)
{
    RdsBlockSync sync;
    const std::vector<bool> symbols = demodulateRdsSymbols(composite, kRate);
    for (bool symbol : symbols) sync.pushSymbol(symbol);
    return countBlocksFrom(sync, kSettleBits);
}

// The RDS baseband as the demodulator thread hands it on, and the number of
// frames whose RDS product differs from the one before.
std::vector<float> demodulatedRds(const std::vector<float>& composite, int& productChanges)
{
    TarvocomInstanceConfig config;
    auto demodulator = std::make_unique<MpxDemodulator>(&config, selectedDemodKernels());
    demodulator->configure(uint32_t(kRate));
    std::vector<float> rds;
    std::vector<SourceFrame> frames(kDemodHop);
    productChanges = 0;
    bool onCosine = demodulator->rdsOnCosine();
    for (std::size_t at = 0; at < composite.size(); at += kDemodHop) {
        const auto n = uint32_t(std::min<std::size_t>(kDemodHop, composite.size() - at));
        demodulator->inputBuffer.write(composite.data() + at, n);
        while (demodulator->inputBuffer.available() >= kDemodFrameLength) {
            demodulator->process();
            productChanges += demodulator->rdsOnCosine() != onCosine;
            onCosine = demodulator->rdsOnCosine();
            const uint32_t taken = demodulator->takeOutputs(frames.data(), kDemodHop);
            for (uint32_t i = 0; i < taken; ++i) rds.push_back(frames[i].rdsBaseband);
        }
    }
    return rds;
}

BlockCount throughEncoder(const std::vector<float>& rds)
{
    TarvocomInstanceConfig config;
    auto encoder = std::make_unique<RdsDataEncoder>(&config);
    RdsBlockSync sync;
    std::vector<SourceFrame> frames(kBlockFrames);
    uint8_t section[64];
    for (std::size_t at = 0; at + kBlockFrames <= rds.size(); at += kBlockFrames) {
        for (uint32_t i = 0; i < kBlockFrames; ++i) frames[i].rdsBaseband = rds[at + i];
        encoder->setInputRate(uint32_t(kRate));
        encoder->encodeBlock(frames.data(), kBlockFrames, section);
        const int count = section[0] & 0x3F;
        for (int b = 0; b < count; ++b) sync.pushSymbol(((section[3 + b / 8] >> (7 - b % 8)) & 1) != 0);
    }
    return countBlocksFrom(sync, kSettleBits);
}

bool readMusicOnce(const std::string& path, double seconds, double bandwidth, Music& music)
{
    MusicSlice slice;
    slice.path = path;
    slice.startSeconds = 40.0;
    slice.bandwidthHz = bandwidth;
    const std::string error = readMusic(slice, kRate, std::size_t(seconds * kRate), music.left, music.right);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s MUSIC_FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 20.0;
    Music music, wideMusic;
    if (!readMusicOnce(argv[1], seconds, 15000.0, music) || !readMusicOnce(argv[1], seconds, 19000.0, wideMusic))
        return 1;
    const std::vector<bool> loopBits = rdsSeamlessLoopBits(rdsGroupCycle(RdsStation{}));
    std::printf("%-36s %8s %10s %9s %8s\n", "case", "blocks", "direct %", "codec %", "flips");
    for (const Case& c : cases()) {
        const std::vector<float> composite = compositeOf(c, c.wideMusic ? wideMusic : music, loopBits);
        int productChanges = 0;
        const BlockCount viaCodec = throughEncoder(demodulatedRds(composite, productChanges));
        const BlockCount viaReceiver = direct(composite);
        std::printf("%-36s %8llu %10.2f %9.2f %8d\n", c.name.c_str(), static_cast<unsigned long long>(viaReceiver.expected),
                    100.0 * viaReceiver.errorRate(), 100.0 * viaCodec.errorRate(), productChanges);
        std::fflush(stdout);
    }
    return 0;
}
