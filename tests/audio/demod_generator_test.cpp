/*
 * Checks the test signals themselves, since the demodulator tests measure against them: the WAV
 * file is read back byte by byte, the RDS baseband is judged by its peak and spectrum, and the
 * pilot phase is compared with values worked out by hand.
 */
#include "platform/aligned_new.h"
#include "platform/real_fft.h"
#include "tools/composite_generator/composite_generator.h"
#include "tools/composite_generator/wav_file.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <unistd.h>

namespace {

// Builds the value from the highest byte down: 00 EE 02 00 becomes 0x02, 0x02EE, then 0x02EE00 =
// 192000. Without the cast to unsigned char, a signed EE would be negative and set all the upper
// bits.
uint32_t le32(const std::vector<char>& bytes, std::size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

uint16_t le16(const std::vector<char>& bytes, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(DemodGenerator, WavFileHoldsMonoFloatSamplesAt192k)
{
    const std::vector<float> samples = tone(1000.0, 0.5, 192000.0, 1000);
    const std::string path = scratchPath("tone.wav");
    ASSERT_TRUE(writeFloatWav(path, 192000, samples));
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Removed before the first check, so a failing assertion leaves no file behind.
    std::remove(path.c_str());

    // The header is 12 bytes of RIFF, 26 of format, 12 of fact and 8 of data header. A wrong size
    // stops the test here, before the fixed offsets below could run past the end.
    ASSERT_EQ(bytes.size(), 58u + 4000u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(bytes, 20), 3);  // IEEE float
    EXPECT_EQ(le16(bytes, 22), 1);  // mono
    EXPECT_EQ(le32(bytes, 24), 192000u);
    EXPECT_EQ(le16(bytes, 34), 32);
    EXPECT_EQ(std::string(bytes.data() + 38, 4), "fact");
    EXPECT_EQ(le32(bytes, 46), 1000u);
    EXPECT_EQ(std::string(bytes.data() + 50, 4), "data");
    EXPECT_EQ(le32(bytes, 54), 4000u);
    EXPECT_EQ(std::memcmp(bytes.data() + 58, samples.data(), 4000), 0); // NOLINT(bugprone-suspicious-memory-comparison): the file holds the bits
}

// The RDS baseband must fit the receiver's 2375 Hz band, or the demodulator's
// RDS output could not be compared with it.
TEST(DemodGenerator, RdsBasebandIsBandLimitedAndFullScale)
{
    const std::size_t n = 65536;
    const std::vector<float> rds = rdsBaseband({true, false, false, true, true, false, true}, 192000.0, n);
    float peak = 0.0f;
    for (float v : rds) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.7f);
    EXPECT_LT(peak, 1.5f);

    // The transform works in place: 65536 real samples become 32769 complex bins, which need two
    // floats more than the input.
    float* spectrum = static_cast<float*>(alignedAlloc((n + 2) * sizeof(float)));
    std::copy(rds.begin(), rds.end(), spectrum);
    platform::RealFft::forOrder(16)->forward(spectrum);
    double inBand = 0.0;
    double outOfBand = 0.0;
    // Bins are 192000 / 65536 = 2.93 Hz apart, so bins 0 to 819 count as in band. Only the ratio
    // is used, so the transform's scaling cancels.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double power = double(spectrum[2 * k]) * spectrum[2 * k] + double(spectrum[2 * k + 1]) * spectrum[2 * k + 1];
        (k * 192000.0 / n <= 2400.0 ? inBand : outOfBand) += power;
    }
    alignedFree(spectrum);
    EXPECT_LT(10.0 * std::log10(outOfBand / inBand), -40.0);
}

TEST(DemodGenerator, PilotCyclesFollowFrequencyAndStartPhase)
{
    CompositeSettings settings;
    settings.pilotStartPhase = std::numbers::pi / 2.0;
    const CompositeGenerator generator(settings);
    EXPECT_DOUBLE_EQ(generator.pilotCycles(0), 0.25);
    EXPECT_NEAR(generator.pilotCycles(192000), 0.25, 1e-9);
    // 96 samples of 19 kHz are 9.5 cycles; with the quarter cycle at the start that is 9.75, of
    // which the fraction 0.75 is returned.
    EXPECT_NEAR(generator.pilotCycles(96), 0.25 + 9.5 - 9.0, 1e-9);
}

} // namespace
