/*
 * Drives the demodulator frame by frame and checks its bookkeeping: what it holds before
 * configuration, how much input one call of process consumes, what reset clears and keeps, and how
 * the mono path weighs tones near its band edge. Some tests fill inputBuffer and call process
 * themselves, so that they can look at the rings between frames; others hand a whole signal to
 * demodulate and judge the collected outputs. configure has to come before the first frame,
 * because a new demodulator's masks are all zero.
 */
#include "demod_run.h"
#include "log_capture.h"

#include "tools/composite_generator/composite_generator.h"

#include <gtest/gtest.h>

namespace {

class DemodFrame : public testing::Test {
protected:
    // The demodulator gets a pointer to log.config, which the fixture owns, so a demodulator local
    // to a test is gone before its configuration is.
    std::unique_ptr<MpxDemodulator> configured()
    {
        auto demodulator = std::make_unique<MpxDemodulator>(&log.config);
        demodulator->configure(192000);
        return demodulator;
    }
    // Takes the half-open range [from, to), so a second call starting at the first one's end
    // continues the signal without a gap or a repeated sample.
    void write(MpxDemodulator& demodulator, const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        demodulator.inputBuffer.write(x.data() + from, static_cast<uint32_t>(to - from));
    }
    CapturedConfig log;
};

TEST_F(DemodFrame, FreshDemodulatorWaitsForItsConfiguration)
{
    auto demodulator = std::make_unique<MpxDemodulator>(&log.config);
    for (const BandMask* mask : {&demodulator->monoMask(), &demodulator->pilotMask(), &demodulator->rdsMask()}) {
        EXPECT_EQ(mask->rate, 0u);
        for (int k = 0; k <= 4096; ++k) ASSERT_EQ(mask->gains[k], 0.0f) << k;
    }
    EXPECT_EQ(demodulator->pilotLoop().quadratureScale, 0.0f);
    // 0.00405 is 0.09 * 0.09 / 2, the mean square of a sine of amplitude 0.09: the power estimate
    // does not start at zero.
    EXPECT_EQ(demodulator->pilotPower(), 0.00405f);
    EXPECT_FALSE(demodulator->rdsOnCosine());

    demodulator->configure(192000);
    EXPECT_EQ(demodulator->monoMask().highEnd, 816);
    EXPECT_EQ(demodulator->pilotMask().lowEnd, 800);
    EXPECT_EQ(demodulator->rdsMask().highStart, 104);
    EXPECT_FLOAT_EQ(demodulator->pilotLoop().quadratureScale, 0.8584019f);
}

TEST_F(DemodFrame, AFrameNeeds4096SamplesAndAdvancesBy3072)
{
    const std::vector<float> x = tone(1000.0, 0.5, 192000.0, 8192);
    auto demodulator = configured();
    write(*demodulator, x, 0, 4095);
    // One sample short of a frame: nothing may be consumed or put out.
    demodulator->process();
    EXPECT_EQ(demodulator->inputBuffer.available(), 4095u);
    EXPECT_EQ(demodulator->leftReconstructionBuffer.available(), 0u);

    // The input now holds 7168 samples, enough for two overlapping frames (4096 + 3072). One call
    // must still take just one, leaving 7168 - 3072 = 4096 for the call below.
    write(*demodulator, x, 4095, 7168);
    demodulator->process();
    EXPECT_EQ(demodulator->inputBuffer.readPosition(), 3072u);
    for (const auto* ring : std::initializer_list<const MpxDemodulator::Ring*>{
             &demodulator->leftReconstructionBuffer, &demodulator->rightReconstructionBuffer,
             &demodulator->pilotOutputBuffer, &demodulator->rdsReconstructionBuffer, &demodulator->quadReconstructionBuffer})
        EXPECT_EQ(ring->available(), 3072u) << ring->name();
    for (std::size_t i = 0; i < 3072; ++i) ASSERT_EQ(demodulator->rawHop()[i], x[i]) << i;

    demodulator->process();
    EXPECT_EQ(demodulator->inputBuffer.readPosition(), 6144u);
    for (std::size_t i = 0; i < 3072; ++i) ASSERT_EQ(demodulator->rawHop()[i], x[3072 + i]) << i;
}

TEST_F(DemodFrame, SilenceGivesSilenceOnTheSinePhase)
{
    // 4 * 3072 + 1024 samples make exactly four frames, the last one ending on the final sample.
    const DemodOutputs out = demodulate(log.config, std::vector<float>(4 * 3072 + 1024, 0.0f));
    for (const auto* output : {&out.left, &out.right, &out.quadrature, &out.rds})
        for (float v : *output) ASSERT_EQ(v, 0.0f);
    for (bool flag : out.rdsOnCosine) EXPECT_FALSE(flag);
}

TEST_F(DemodFrame, ResetEmptiesTheOutputsAndKeepsInputAndLoop)
{
    const std::vector<float> x = tone(19000.0, 0.09, 192000.0, 12168);
    auto demodulator = configured();
    write(*demodulator, x, 0, 7168);
    demodulator->process();
    const float phase = demodulator->pilotLoop().phase;
    const float frequency = demodulator->pilotLoop().frequency;
    write(*demodulator, x, 7168, 12168);
    // 7168 written, 3072 consumed by the one frame, 5000 added: 9096 unread samples that reset
    // must not touch.
    ASSERT_EQ(demodulator->inputBuffer.available(), 9096u);
    // Drops what the set-up logged, so that the counts below begin with the first reset.
    log.flushLog();
    log.capture->clear();

    demodulator->reset();
    log.flushLog();
    EXPECT_EQ(log.capture->count("Demodulator reset"), 1);
    EXPECT_EQ(demodulator->inputBuffer.available(), 9096u);
    EXPECT_EQ(demodulator->pilotLoop().phase, phase);
    EXPECT_EQ(demodulator->pilotLoop().frequency, frequency);
    const auto emptied = [](const auto& ring) { return ring.writePosition() == 0 && ring.readPosition() == 0; };
    EXPECT_TRUE(emptied(demodulator->pilotReconstructionBuffer));
    for (const auto* ring : std::initializer_list<const MpxDemodulator::Ring*>{
             &demodulator->leftReconstructionBuffer, &demodulator->rightReconstructionBuffer,
             &demodulator->pilotOutputBuffer, &demodulator->rdsReconstructionBuffer, &demodulator->quadReconstructionBuffer})
        EXPECT_TRUE(emptied(*ring)) << ring->name();

    // A full output downstream resets it with every frame: a few lines, and
    // the rest counted when it goes.
    for (int i = 1; i < 1000; ++i) demodulator->reset();
    // This is the unique_ptr's own reset, which destroys the demodulator; its end brings out the
    // summary of the held-back lines.
    demodulator.reset();
    log.flushLog();
    // 1000 resets less 995 held back leave 5 printed lines; the summary repeats their text and is
    // the one extra.
    EXPECT_EQ(log.capture->count("Demodulator reset"), RepeatLimiter::kDefaultBurst + 1);
    EXPECT_EQ(log.capture->count("995 repeats of this message were held back: Demodulator reset"), 1);
}

struct ResponseCase {
    double frequency;
    double minDb, maxDb;
};

// The mono band's edge, read at bin centres: the last unit bin (16.5 kHz)
// loses a little to the frame edges' leakage into the skirt, 16875 Hz is eight
// skirt steps down, the pilot's neighbourhood is closed.
TEST_F(DemodFrame, MonoResponseFollowsTheMask)
{
    // A 4096-sample frame gives bins of 192000 / 4096 = 46.875 Hz, so these are bins 352, 360 and
    // 416.
    const ResponseCase cases[] = {
        {16500.0, -0.3, 0.01},
        {16875.0, -17.2, -17.0},
        {19500.0, -400.0, -120.0},
    };
    const std::size_t length = 48000;
    for (const ResponseCase& c : cases) {
        const std::vector<float> audio = tone(c.frequency, 0.5, 192000.0, length);
        std::vector<float> x(length);
        CompositeSettings settings;
        settings.audioGain = 1.0;
        // Equal channels leave no difference signal, so the left output shows the mono path alone.
        CompositeGenerator(settings).generate(audio.data(), audio.data(), nullptr, nullptr, x.data(), length);
        const DemodOutputs out = demodulate(log.config, x);
        const double db = decibels(toneAmplitude(out.left, c.frequency, 6144, out.left.size()) / 0.5);
        EXPECT_GE(db, c.minDb) << c.frequency;
        EXPECT_LE(db, c.maxDb) << c.frequency;
    }
}

} // namespace
