#include "codec/rds/rds_data_encoder.h"
#include "tests/audio/demod_run.h"
#include "tests/audio/log_capture.h"
#include "tests/codec/rds/rds_groups.h"
#include "tools/composite_generator/composite_generator.h"
#include "tools/composite_generator/rds_groups.h"
#include "tools/rds_decoder/block_count.h"
#include "tools/rds_decoder/rds_block_sync.h"
#include "tools/rds_decoder/rds_demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlock = 2040;
constexpr uint32_t kRate = 192000;

// Program identification, a type 0A group's flags and two characters each.
const std::vector<uint16_t> kWords = {0x54A1, 0x0400, 0xE0CD, 0x5441, 0x54A1, 0x0401, 0xE0CD, 0x5256,
                                      0x54A1, 0x0402, 0xE0CD, 0x4F43, 0x54A1, 0x0403, 0xE0CD, 0x4F4D};

struct EncodedRun {
    std::vector<bool> bits;
    std::vector<int32_t> sectionLengths;
    float rdsLevel = 0.0f;
};

std::vector<SourceFrame> framesOf(const std::vector<float>& rds)
{
    std::vector<SourceFrame> frames(rds.size());
    for (std::size_t i = 0; i < rds.size(); ++i) frames[i].rdsBaseband = rds[i];
    return frames;
}

// Codes the frames block by block as the pipeline does and reads the data
// bits back out of the sections.
EncodedRun encode(RdsDataEncoder& encoder, const std::vector<SourceFrame>& frames)
{
    EncodedRun run;
    uint8_t section[64];
    for (std::size_t at = 0; at + kBlock <= frames.size(); at += kBlock) {
        encoder.setInputRate(kRate);
        const int32_t length = encoder.encodeBlock(frames.data() + at, kBlock, section);
        run.sectionLengths.push_back(length);
        const int bits = section[0] & 0x3F;
        EXPECT_EQ(length, 3 + (bits + 7) / 8);
        for (int b = 0; b < bits; ++b) run.bits.push_back(((section[3 + b / 8] >> (7 - b % 8)) & 1) != 0);
    }
    run.rdsLevel = encoder.rdsLevel();
    return run;
}

TEST(RdsDataEncoder, SilenceGivesAHeaderWithTheFreeRunningClock)
{
    CapturedConfig c;
    auto encoder = std::make_unique<RdsDataEncoder>(&c.config);
    const std::vector<SourceFrame> silence(kBlock);
    encoder->setInputRate(kRate);
    uint8_t out[8];
    ASSERT_EQ(encoder->encodeBlock(silence.data(), kBlock, out), 3);
    EXPECT_TRUE(out[0] == 0 || out[0] == 0x40) << int(out[0]);
    const double step = 1187.5 / double(kRate);
    const double b = std::fmod(double(kBlock + 1) * step, 1.0);
    const int q = out[1] * 256 + out[2];
    EXPECT_NEAR(q, std::floor(65536.0 * b), 4.0);

    ASSERT_EQ(encoder->encodeBlock(silence.data(), 0, out), 3) << "no frames: still a header";
    EXPECT_EQ(encoder->power(), 0.0f);
}

TEST(RdsDataEncoder, RecoversTheGroupsOfAClearBaseband)
{
    CapturedConfig c;
    auto encoder = std::make_unique<RdsDataEncoder>(&c.config);
    const std::vector<float> rds = rdsBaseband(rds_groups::groupBits(kWords), kRate, kRate * 3);
    const EncodedRun run = encode(*encoder, framesOf(rds));
    for (int32_t length : run.sectionLengths) EXPECT_LE(length, 5);
    const rds_groups::BlockCount count = rds_groups::checkBlocks(run.bits, kWords);
    ASSERT_GT(count.blocks, 100u);
    EXPECT_EQ(count.matching, count.blocks);
    // 1187.5 bits per second in 94.1 blocks: 12 or 13 bits per block
    EXPECT_NEAR(double(run.bits.size()) / double(run.sectionLengths.size()), 1187.5 * kBlock / kRate, 0.1);
}

TEST(RdsDataEncoder, RecoversTheGroupsOfADemodulatedComposite)
{
    // The composite of a stereo programme with RDS, through the demodulator,
    // as the block thread sees it.
    CapturedConfig c;
    const std::size_t n = kRate * 4;
    const std::vector<float> left = tone(1000.0, 0.5, kRate, n);
    const std::vector<float> right = tone(3100.0, 0.4, kRate, n);
    const std::vector<float> rds = rdsBaseband(rds_groups::groupBits(kWords), kRate, n);
    std::vector<float> composite(n);
    CompositeGenerator generator(CompositeSettings{});
    generator.generate(left.data(), right.data(), nullptr, rds.data(), composite.data(), n);
    const DemodOutputs demod = demodulate(c.config, composite);

    auto encoder = std::make_unique<RdsDataEncoder>(&c.config);
    const EncodedRun run = encode(*encoder, framesOf(demod.rds));
    const rds_groups::BlockCount count = rds_groups::checkBlocks(run.bits, kWords);
    ASSERT_GT(count.blocks, 150u);
    EXPECT_GE(double(count.matching) / double(count.blocks), 0.99)
        << count.matching << " of " << count.blocks << " blocks";
    RecordProperty("blocks", int(count.blocks));
    RecordProperty("correct", int(count.correct));
    EXPECT_GT(run.rdsLevel, 0.1f);
}

// Blocks with a right checkword after the first second, as a share of the
// blocks sent in the rest of the bits.
double blockShare(const RdsBlockSync& sync)
{
    constexpr uint64_t kSettle = 1188;
    return 1.0 - countBlocksFrom(sync, kSettle).errorRate();
}

// White noise in the composite, as a weak signal brings it, at a level where
// a receiver reading the composite directly starts to lose blocks: the RDS
// sections must not lose more. Each bit is decided on its whole symbol and
// the pairing of half periods on the evidence of many symbols; half-period
// decisions paired block by block lost a block in seven where the receiver
// lost one in three hundred. Off the axes of the third harmonic the
// demodulator's RDS baseband must carry the whole subcarrier: one of its two
// products alone lost a quarter of the blocks at 45 degrees.
TEST(RdsDataEncoder, NoisyCompositeLosesNoMoreBlocksThanAReceiver)
{
    constexpr std::size_t n = kRate * 6;
    const struct {
        double phaseDegrees, noise;
    } cases[] = {{0.0, 0.07}, {45.0, 0.06}, {135.0, 0.06}};
    const std::vector<float> left = tone(1000.0, 0.5, kRate, n);
    const std::vector<float> right = tone(3100.0, 0.4, kRate, n);
    const std::vector<float> rds = rdsBaseband(rdsSeamlessLoopBits(rdsGroupCycle(RdsStation{})), kRate, n);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "RDS carrier at " << c.phaseDegrees << " degrees, noise " << c.noise);
        CompositeSettings settings;
        settings.rdsAmplitude = 0.04;
        settings.rdsPhase = c.phaseDegrees * std::numbers::pi / 180.0;
        std::vector<float> composite(n);
        CompositeGenerator generator(settings);
        generator.generate(left.data(), right.data(), nullptr, rds.data(), composite.data(), n);
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, float(c.noise));
        for (float& x : composite) x += noise(random);

        RdsBlockSync direct;
        const std::vector<bool> symbols = demodulateRdsSymbols(composite, kRate);
        for (bool symbol : symbols) direct.pushSymbol(symbol);

        CapturedConfig capture;
        auto encoder = std::make_unique<RdsDataEncoder>(&capture.config);
        const EncodedRun run = encode(*encoder, framesOf(demodulate(capture.config, composite).rds));
        RdsBlockSync sections;
        for (bool bit : run.bits) sections.pushSymbol(bit);

        const double receiver = blockShare(direct);
        const double encoded = blockShare(sections);
        EXPECT_GT(receiver, 0.9) << "the noise leaves a receiver most blocks";
        EXPECT_GE(encoded, receiver - 0.01) << "receiver " << receiver << ", sections " << encoded;
    }
}

TEST(RdsDataEncoder, DecisionResetKeepsTheClock)
{
    CapturedConfig c;
    auto encoder = std::make_unique<RdsDataEncoder>(&c.config);
    const std::vector<float> rds = rdsBaseband(rds_groups::groupBits(kWords), kRate, kRate);
    const std::vector<SourceFrame> frames = framesOf(rds);
    uint8_t first[16], second[16];
    encoder->setInputRate(kRate);
    encoder->encodeBlock(frames.data(), kBlock, first);
    const float power = encoder->power();
    encoder->resetDecisionState();
    EXPECT_EQ(encoder->power(), power);
    encoder->encodeBlock(frames.data() + kBlock, kBlock, second);
    EXPECT_GE(second[0] & 0x3F, 11) << "decisions go on at once with the clock kept";
}

TEST(RdsDataEncoder, ReportsShiftedPairingFromTheSeventhShiftedBlock)
{
    // Every half-bit slip of the baseband makes the next block pair its half
    // decisions from the second one; the first six such blocks are silent.
    constexpr std::size_t kHalfBit = 81; // 192000 / 1187.5 / 2, rounded
    const std::vector<float> clean = rdsBaseband(rds_groups::groupBits(kWords), kRate, kRate * 6);
    for (int slips : {6, 7}) {
        CapturedConfig c;
        auto encoder = std::make_unique<RdsDataEncoder>(&c.config);
        std::vector<float> slipped;
        std::size_t at = 0;
        for (int s = 0; s <= slips; ++s) {
            const std::size_t end = std::min(clean.size(), at + kRate / 2);
            slipped.insert(slipped.end(), clean.begin() + long(at), clean.begin() + long(end));
            at = end + kHalfBit;
        }
        encode(*encoder, framesOf(slipped));
        c.flushLog();
        EXPECT_EQ(c.capture->count("RDS encoder: bits shifted"), slips - 6) << slips << " slips";
    }
}

std::atomic<int64_t> fakeNowNs{0};
int64_t fakeClock() { return fakeNowNs.load(); }

// The count a held-back summary line gives, 0 for any other line.
int64_t heldCount(const std::string& line)
{
    const std::size_t end = line.find(" repeats of ");
    return end == std::string::npos ? 0 : std::stoll(line.substr(0, end));
}

// A second composite summed into the input shifts the pairing several times
// a second, for as long as it is there: a line or two a minute, and together
// they still count every shifted block.
TEST(RdsDataEncoder, ShiftsThatGoOnAreReportedAFewTimesAMinuteWithTheirCount)
{
    constexpr std::size_t kHalfBit = 81;
    constexpr int kSlips = 100;
    constexpr int64_t kBlockNs = 100'000'000; // each block stands for 0.1 s
    const std::vector<float> clean = rdsBaseband(rds_groups::groupBits(kWords), kRate, kRate * 2);
    std::vector<float> slipped;
    for (int s = 0; s <= kSlips; ++s) {
        const std::size_t at = s % 2 == 0 ? 0 : kHalfBit;
        slipped.insert(slipped.end(), clean.begin() + long(at), clean.begin() + long(at + kRate / 4));
    }
    const std::vector<SourceFrame> frames = framesOf(slipped);

    CapturedConfig c;
    fakeNowNs = 1'000 * RepeatLimiter::kSecondNs;
    c.config.getLogger().setClock(&fakeClock);
    auto encoder = std::make_unique<RdsDataEncoder>(&c.config);
    uint8_t section[64];
    for (std::size_t at = 0; at + kBlock <= frames.size(); at += kBlock) {
        encoder->setInputRate(kRate);
        encoder->encodeBlock(frames.data() + at, kBlock, section);
        fakeNowNs += kBlockNs;
    }
    const int64_t minutes = (fakeNowNs - 1'000 * RepeatLimiter::kSecondNs) / RepeatLimiter::kMinuteNs + 1;
    fakeNowNs += RepeatLimiter::kMinuteNs;
    ASSERT_TRUE(c.capture->waitFor("repeats of this message were held back: RDS encoder: bits shifted"));
    c.flushLog();

    int64_t reported = 0;
    int64_t held = 0;
    int64_t summaries = 0;
    for (const std::string& line : c.capture->lines()) {
        reported += line == "RDS encoder: bits shifted";
        held += heldCount(line);
        summaries += heldCount(line) > 0;
    }
    EXPECT_LE(reported, minutes + 1) << "over " << minutes << " minutes";
    EXPECT_LE(summaries, minutes + 1);
    EXPECT_EQ(reported + held, kSlips - 6) << "every slip but the first six shifts one block";
}

} // namespace
