/*
 * Makes the signals that the pipeline tests share and feeds them in blocks. Left and right audio
 * are synthesised, joined with RDS into a 192 kHz composite and passed through the demodulator,
 * which yields the source frames. The composites and frame sets are function-local statics: the
 * first call builds them, asking for the composite it depends on, and later calls return the same
 * data by reference.
 */
#include "pipeline_fixture.h"

#include "tests/audio/demod_run.h"
#include "tools/composite_generator/composite_generator.h"
#include "tools/composite_generator/wav_file.h"

#include <cmath>
#include <random>

namespace {

constexpr std::size_t kSamples = 2 * 192000 + 8192;

std::vector<float> compositeOf(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<bool> bits;
    bits.reserve(104);
    // A fixed pattern, beginning 0, 1, 0, 1, as long as one RDS group of 104 bits.
    for (int i = 0; i < 104; ++i) bits.push_back(((i * 37) >> 2) & 1);
    const auto rds = rdsBaseband(bits, 192000.0, kSamples);
    CompositeGenerator generator(CompositeSettings{});
    std::vector<float> composite(kSamples);
    generator.generate(left.data(), right.data(), nullptr, rds.data(), composite.data(), kSamples);
    return composite;
}

std::vector<float> buildMusicComposite()
{
    const auto bass = tone(110.0, 0.3, 192000.0, kSamples);
    const auto mid = tone(1250.0, 0.15, 192000.0, kSamples, 0.4);
    const auto high = tone(7300.0, 0.05, 192000.0, kSamples, 1.1);
    std::vector<float> left(kSamples), right(kSamples);
    // The fixed seed repeats the noise on every run. Both channels draw from one generator, left
    // first, so changing the order or number of draws changes the composite and with it the pinned
    // fingerprints of the golden test.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t n = 0; n < kSamples; ++n) {
        // The level swings between 0.2 and 1.0 at 0.7 Hz, so the coder meets loud and quiet
        // passages.
        const double envelope = 0.6 + 0.4 * std::sin(2.0 * M_PI * 0.7 * double(n) / 192000.0);
        // The bass is common to both channels, while the middle tone is only on the left and the
        // high one only on the right.
        left[n] = static_cast<float>(envelope * (bass[n] + mid[n])) + noise(random);
        right[n] = static_cast<float>(envelope * (bass[n] + high[n]) * 0.8) + noise(random);
    }
    return compositeOf(left, right);
}

} // namespace

const std::vector<float>& musicComposite()
{
    static const std::vector<float> composite = buildMusicComposite();
    return composite;
}

const std::vector<float>& toneComposite()
{
    static const std::vector<float> composite =
        compositeOf(tone(1000.0, 0.5, 192000.0, kSamples), tone(3500.0, 0.5, 192000.0, kSamples));
    return composite;
}

const std::vector<SourceFrame>& demodulatedMusic()
{
    static const std::vector<SourceFrame> frames = demodulatedComposite(musicComposite());
    return frames;
}

const std::vector<SourceFrame>& demodulatedTones()
{
    static const std::vector<SourceFrame> frames = demodulatedComposite(toneComposite());
    return frames;
}

std::vector<SourceFrame> demodulatedComposite(const std::vector<float>& composite)
{
    TarvocomInstanceConfig config;
    const DemodOutputs out = demodulate(config, composite);
    std::vector<SourceFrame> frames(out.left.size());
    // The values are assigned by position, so their order must match the fields of SourceFrame.
    // The left output sets the length for all six.
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = {out.left[i], out.right[i], out.quadrature[i], out.pilotPhase[i], out.rds[i], out.composite[i]};
    return frames;
}

std::vector<SourceFrame> demodulatedFile(const std::string& path)
{
    uint32_t rate = 0;
    std::vector<float> composite;
    // A non-empty result from the reader counts as an error. A file at another rate is also turned
    // away, since nothing here resamples.
    if (!readFloatWav(path, rate, composite).empty() || rate != 192000) return {};
    return demodulatedComposite(composite);
}

void applyStreamSetting(TarvocomInstanceConfig& config, const StreamSetting& s)
{
    config.stream.streamFormat = s.format;
    config.stream.bitrate = KilobitsPerSecond{s.bitRate};
    config.stream.plusMode = s.plus;
    config.stream.variableBitrate = s.vbr;
    config.stream.vbrNoiseLevel = 64;
    config.stream.resetInterval = s.interval;
}

void feedBlocks(BlockPipeline& pipeline, uint32_t blocks, uint32_t firstBlock, const std::vector<SourceFrame>& frames)
{
    // Counts whole blocks only, and a shorter remainder is not used. The frames must fill at least
    // one block, because this count is the divisor below; with 192 blocks, block 200 reads block 8
    // again.
    const uint32_t available = static_cast<uint32_t>(frames.size()) / kBlockFrames;
    for (uint32_t b = firstBlock; b < firstBlock + blocks; ++b)
        pipeline.processBlock(frames.data() + (b % available) * kBlockFrames, kBlockFrames);
}
