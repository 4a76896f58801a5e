#include "tools/latency_probe/burst_finder.h"
#include "tools/latency_probe/latency_match.h"
#include "tools/latency_probe/marker_schedule.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using namespace latency_probe;

constexpr double kCodingRate = 38400.0;
constexpr uint32_t kStep = 5;      // 192 kHz counter periods per coded sample
constexpr uint32_t kBlock = 408;   // coded samples per 2040-sample block
constexpr uint64_t kLength = 960000; // a five-second composite

// The left channel of the probe's stereo signal at the coding rate.
std::vector<double> codedLeft(uint64_t length)
{
    const std::vector<float> stereo = marker_schedule::stereoSignal(length);
    std::vector<double> left;
    for (std::size_t i = 0; 2 * i < stereo.size(); i += kStep) left.push_back(stereo[2 * i]);
    return left;
}

// A click (one sample at 1.5, as decoded audio has shown) in the silence and
// one inside a burst neither count as markers nor move a centre.
TEST(LatencyProbe, BurstCentresLieWhereTheScheduleSaysDespiteClicks)
{
    std::vector<double> left = codedLeft(3 * 192000);
    left[2000] = 1.5;
    left[marker_schedule::centres(3 * 192000)[1] / kStep + 200] = -1.5;
    const std::vector<double> found = findBurstCentres(left, kCodingRate);
    const std::vector<uint64_t> expected = marker_schedule::centres(3 * 192000);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i] * kStep, static_cast<double>(expected[i]), 2.0) << i;
}

// The card loops the composite: a click at the seam would pass for a marker.
TEST(LatencyProbe, TheProbeSignalLoopsWithoutASeam)
{
    const uint64_t length = marker_schedule::loopLength(10.0);
    EXPECT_GE(length, 10u * 192000u);
    const std::vector<float> stereo = marker_schedule::stereoSignal(length);
    const double step = 2.0 * 3.14159265 * 440.0 / 192000.0 * marker_schedule::kRightAmplitude;
    EXPECT_EQ(stereo[1], 0.0f);
    EXPECT_NEAR(stereo[stereo.size() - 1], -step, step * 0.01);
    EXPECT_EQ(stereo[stereo.size() - 2], 0.0f);
}

// A timeline of whole blocks: block b starts at stream counter first + b *
// 2040 and arrives at arrivalNs(b).
template <class Arrival>
DecodedTimeline timelineOf(std::vector<double> left, uint64_t first, Arrival arrivalNs)
{
    DecodedTimeline timeline;
    for (std::size_t b = 0; b * kBlock < left.size(); ++b)
        timeline.blocks.push_back({b * kBlock, kBlock, first + b * kBlock * kStep, arrivalNs(b)});
    timeline.left = std::move(left);
    return timeline;
}

// The stream counter runs 5000 samples ahead of the composite position; each
// block arrives 30 ms after its last sample was handed over, and each marker's
// period was handed over as its centre's sample time.
TEST(LatencyProbe, PairsEachBurstWithItsHandoverAndFlagsTheOddOnes)
{
    constexpr uint64_t kAhead = 5000;
    const auto sampleNs = [](double sample) { return static_cast<int64_t>(sample / 192000.0 * 1e9); };
    DecodedTimeline timeline = timelineOf(codedLeft(kLength), kAhead, [&](std::size_t b) -> std::optional<int64_t> {
        return sampleNs(static_cast<double>((b + 1) * kBlock * kStep)) + 30'000'000;
    });
    std::vector<MarkerHandover> handovers;
    for (uint64_t centre : marker_schedule::centres(kLength)) handovers.push_back({sampleNs(double(centre)), centre});
    // Marker 3 arrives in a rebuilt block; marker 7's hand-over is missing, so
    // the nearest earlier one is half a second before its arrival; a stray
    // hand-over of marker 9's place just before marker 5 arrives pairs with it
    // at the wrong place.
    timeline.blocks[handovers[3].centre / kStep / kBlock].arrivalNs.reset();
    const int64_t fifthArrival = *timeline.blocks[handovers[5].centre / kStep / kBlock].arrivalNs;
    handovers.erase(handovers.begin() + 7);
    handovers.insert(handovers.begin() + 6, {fifthArrival - 1'000'000, handovers.back().centre});

    const std::vector<double> centres = findBurstCentres(timeline.left, kCodingRate);
    const LatencyReport report = matchMarkers(timeline, centres, handovers, kLength, kCodingRate);
    ASSERT_EQ(report.markers.size(), 10u);
    EXPECT_EQ(report.markers[3].status, MarkerStatus::Untimed);
    EXPECT_EQ(report.markers[5].status, MarkerStatus::Inconsistent);
    EXPECT_EQ(report.markers[7].status, MarkerStatus::Unmatched);
    const std::vector<double> timed = report.ms();
    ASSERT_EQ(timed.size(), 7u);
    for (double ms : timed) {
        EXPECT_GT(ms, 30.0);
        EXPECT_LT(ms, 30.0 + 2040.0 / 192.0 + 0.1);
    }
}

TEST(LatencyProbe, PercentilesAreNearestRank)
{
    std::vector<double> values;
    for (int i = 100; i >= 1; --i) values.push_back(i);
    EXPECT_EQ(percentile(values, 50.0), 50.0);
    EXPECT_EQ(percentile(values, 99.0), 99.0);
    EXPECT_EQ(percentile(values, 0.0), 1.0);
    EXPECT_EQ(percentile({}, 50.0), 0.0);
}

TEST(LatencyProbe, ReadsOnlyThePeriodsThatHoldAMarkerCentreAcrossTheLoop)
{
    const std::string path = scratchPath("handovers");
    const std::vector<uint64_t> centres = marker_schedule::centres(kLength);
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // A period that wraps the loop's end and holds the first centre, one that
    // holds the second, and one that holds none.
    std::fprintf(file, "100 %llu %llu\n", static_cast<unsigned long long>(kLength - 2048),
                 static_cast<unsigned long long>(2048 + centres[0] + 1));
    std::fprintf(file, "200 %llu 2048\n", static_cast<unsigned long long>(centres[1] - 10));
    std::fprintf(file, "300 %llu 2048\n", static_cast<unsigned long long>(centres[1] + 10));
    std::fclose(file);
    std::vector<MarkerHandover> handovers;
    EXPECT_EQ(readMarkerHandovers(path, kLength, handovers), "");
    std::remove(path.c_str());
    ASSERT_EQ(handovers.size(), 2u);
    EXPECT_EQ(handovers[0].ns, 100);
    EXPECT_EQ(handovers[0].centre, centres[0]);
    EXPECT_EQ(handovers[1].ns, 200);
    EXPECT_EQ(handovers[1].centre, centres[1]);
}

} // namespace
