/*
 * Drives the time stamper with a simulated receiver and clock, so that its stamps can be compared
 * with second starts known exactly. The first tests feed pulse offsets and smoothing steps
 * directly. The later ones use simulate(), which delivers sentences as the clock passes them,
 * stamps one block after another and gathers the pulses found. The stamper owns the receiver,
 * while the fixture keeps a plain pointer to set codes and read call counters.
 */
#include "codec/gps/gps_time_stamper.h"
#include "tests/audio/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// A GPS receiver on a simulated clock: the sentence of each second arrives a
// fixed time after the second begins.
class SimulatedReceiver : public GpsTimeSource {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void resetAverages() override { ++averageResets; }
    int32_t latestCode() const override
    {
        // The old code is returned even when this read triggers the switch; only the next call
        // sees the new one. Reads are counted per code for the receiver's lifetime, so a listed
        // code switches at most once.
        const int32_t read = code;
        // A sentence that lands while the stamper reads: the second read of
        // the listed code already sees the next one.
        if (const auto it = arrivesOnSecondRead.find(read); it != arrivesOnSecondRead.end() && ++reads[read] == 2)
            code = it->second;
        return read;
    }
    int64_t lastArrivalNs() const override { return arrivalNs; }
    double secondLength() const override { return period; }
    bool takeResetRequest() override { return std::exchange(resetRequest, false); }
    bool takeStamp(int32_t c, NmeaStamp& out) override
    {
        const auto it = stamps.find(c);
        if (it == stamps.end()) return false;
        // Filled before the erase, which invalidates the iterator. A stamp can be taken once;
        // asking again for its code fails until another sentence brings it.
        out = {true, c, it->second};
        stamps.erase(it);
        return true;
    }

    // A sentence for second c arriving at arrival (seconds of the clock).
    void sentence(int32_t c, double arrival)
    {
        // Code, arrival and stamp change together, so the stamper's separate queries describe the
        // same sentence. At most four untaken stamps remain, the lowest codes going first.
        code = c;
        arrivalNs = int64_t(std::llround(arrival * 1e9));
        stamps[c] = arrival;
        while (stamps.size() > 4) stamps.erase(stamps.begin());
    }

    int starts = 0, stops = 0, averageResets = 0;
    mutable int32_t code = 0;
    std::map<int32_t, int32_t> arrivesOnSecondRead;
    mutable std::map<int32_t, int> reads;
    int64_t arrivalNs = 0;
    double period = 0.0;
    bool resetRequest = false;
    std::map<int32_t, double> stamps;
};

struct StamperFixture : CapturedConfig {
    StamperFixture()
    {
        // Matches the 50 ms by which simulate() delays each sentence, and is set before the
        // stamper is built.
        config.stream.gpsDelay = 0.05f;
        auto source = std::make_unique<SimulatedReceiver>();
        // Taken before the move; the pointer is valid as long as the stamper keeps the source.
        receiver = source.get();
        stamper = std::make_unique<GpsTimeStamper>(&config, std::move(source));
    }
    SimulatedReceiver* receiver;
    std::unique_ptr<GpsTimeStamper> stamper;
};

TEST(GpsTimeStamper, PulseOffsetsWithinTenSecondsAreAveragedAfterSixSkips)
{
    StamperFixture f;
    // 10.0 is still accepted, as the limit is inclusive. Had these values entered the averages,
    // the single -10.0 that follows could not bring them to exactly -10.
    for (int i = 0; i < 6; ++i) f.stamper->addPulseOffset(10.0);
    EXPECT_EQ(f.stamper->combinedPulseOffset(), 0.0) << "six values only count the skips down";
    f.stamper->addPulseOffset(-10.0);
    for (int k = 0; k < GpsTimeStamper::kBankSize; ++k) EXPECT_DOUBLE_EQ(f.stamper->averager(k).value(), -10.0) << k;
    EXPECT_DOUBLE_EQ(f.stamper->combinedPulseOffset(), -10.0);
    for (int i = 0; i < 50; ++i) f.stamper->addPulseOffset(-10.0);
    EXPECT_NEAR(f.stamper->combinedPulseOffset(), -10.0, 1e-12) << "a constant offset stays";
}

TEST(GpsTimeStamper, LargeOffsetIsDroppedWithAWarning)
{
    StamperFixture f;
    f.stamper->addPulseOffset(10.0000001);
    f.stamper->addPulseOffset(-12.0);
    // Still 6: a dropped offset does not use up one of the skips.
    for (int k = 0; k < GpsTimeStamper::kBankSize; ++k) EXPECT_EQ(f.stamper->averager(k).skipCount, 6) << k;
    f.flushLog();
    EXPECT_EQ(f.capture->count("Large pulse offset: 10.0000001, ignoring pulse"), 1);
    EXPECT_EQ(f.capture->count("Large pulse offset: -12, ignoring pulse"), 1);
}

TEST(GpsTimeStamper, BankGainsDoubleFromOneThousandth)
{
    StamperFixture f;
    // Averager k has the gain 0.001 * 2^k, which ends at 0.128. Gain and decay add up to 1, so a
    // constant offset is not pulled towards zero.
    const double gains[] = {0.001, 0.002, 0.004, 0.008, 0.016, 0.032, 0.064, 0.128};
    const double decays[] = {0.999, 0.998, 0.996, 0.992, 0.984, 0.968, 0.936, 0.872};
    for (int k = 0; k < GpsTimeStamper::kBankSize; ++k) {
        EXPECT_EQ(f.stamper->averager(k).gain, gains[k]);
        EXPECT_EQ(f.stamper->averager(k).decay, decays[k]);
        EXPECT_FALSE(f.stamper->averager(k).inverse);
    }
}

TEST(GpsTimeStamper, StartsOnceAndStops)
{
    StamperFixture f;
    // Read first because building the stamper may already have reset the averages.
    const int resets = f.receiver->averageResets;
    f.stamper->start();
    f.stamper->start();
    EXPECT_TRUE(f.stamper->started());
    EXPECT_EQ(f.receiver->starts, 1);
    EXPECT_EQ(f.receiver->averageResets, resets + 1) << "the second start neither resets nor starts";
    f.stamper->stop();
    EXPECT_FALSE(f.stamper->started());
    EXPECT_EQ(f.receiver->stops, 1);
}

TEST(GpsTimeStamper, SmoothingBlendsFromTheEighthThroughTheThirtyFirstOffset)
{
    StamperFixture f;
    for (int i = 0; i < 7; ++i) f.stamper->smoothOffset(192000.0, 1.0, 0.001);
    EXPECT_EQ(f.stamper->pulseInterval(), 0.0);
    f.stamper->smoothOffset(192000.0, 1.0, 0.001);
    EXPECT_DOUBLE_EQ(f.stamper->pulseInterval(), 192000.0 * 1.001 / 2.0) << "weight 1: halfway";
    for (int i = 8; i < 31; ++i) f.stamper->smoothOffset(192000.0, 1.0, 0.001);
    const double settled = f.stamper->pulseInterval();
    // An offset of 0.5 would move the interval clearly if this call still blended.
    f.stamper->smoothOffset(192000.0, 1.0, 0.5);
    EXPECT_EQ(f.stamper->pulseInterval(), settled) << "from the 32nd call on only counting";
    EXPECT_EQ(f.stamper->smoothCount(), 32);
}

TEST(GpsTimeStamper, NothingIsStampedBeforeTheFirstSentence)
{
    StamperFixture f;
    f.receiver->period = 1.0;
    // The receiver has a period, but its code and arrival time are still 0. The offset -1 marks a
    // block without a pulse.
    const GpsBlockStamp stamp = f.stamper->stampBlockAt(1'000'000'000, 2040, 192000.0);
    EXPECT_FALSE(stamp.send);
    EXPECT_EQ(stamp.offset, -1.0f);
    EXPECT_EQ(stamp.code, 0u);
    EXPECT_FALSE(f.stamper->status().locked);
    EXPECT_EQ(f.stamper->status().state, 0);
}

// Blocks of 2040 frames at 192 kHz, each processed at its last frame's time,
// with the GPS seconds starting at whole seconds of the clock and their
// sentences arriving 50 ms later.
struct StampRun {
    // Runs parallel to pulseErrorFrames: one entry for each block with a pulse, sent or not.
    std::vector<GpsBlockStamp> pulses;
    std::vector<double> pulseErrorFrames; // placed pulse less the true second start
    int firstSent = -1;                   // index into pulses
};

// replaced: sentences that carry another code than their second's.
StampRun simulate(StamperFixture& f, double seconds, double startSecond = 43200.0,
                  const std::map<int32_t, int32_t>& replaced = {})
{
    constexpr double kRate = 192000.0;
    constexpr uint32_t kBlock = 2040;
    // Frame 0 lies 0.7 s before the first second start at 1001, which therefore falls on frame
    // 134400; its sentence arrives at 1001.05.
    const double t0 = 1000.3; // clock time of frame 0
    f.receiver->period = 1.0;
    StampRun run;
    double nextSentence = std::ceil(t0) + 0.05;
    for (uint64_t block = 0; double(block * kBlock) / kRate < seconds; ++block) {
        // The end of the block, 2040 / 192000 s = 10.625 ms after its start. Sentences due by then
        // are delivered before the block is stamped.
        const double now = t0 + double((block + 1) * kBlock) / kRate;
        while (nextSentence <= now) {
            int32_t code = int32_t(std::fmod(startSecond + nextSentence - 0.05 - std::ceil(t0), 86400.0));
            if (const auto it = replaced.find(code); it != replaced.end()) code = it->second;
            f.receiver->sentence(code, nextSentence);
            nextSentence += 1.0;
        }
        const GpsBlockStamp stamp = f.stamper->stampBlockAt(int64_t(std::llround(now * 1e9)), kBlock, kRate);
        if (!stamp.pulse) {
            EXPECT_EQ(stamp.offset, -1.0f);
            continue;
        }
        if (stamp.send) {
            EXPECT_GE(stamp.offset, 0.0f);
            EXPECT_LE(stamp.offset, float(kBlock));
        }
        const double placed = double(block * kBlock) + stamp.offset;
        // The clock time at which the stamped second began: code 43201 with startSecond 43200
        // gives 1002, which is frame 326400. This presumes codes that count up from startSecond
        // without a day change.
        const double secondStart = std::ceil(t0) + (double(stamp.code) - startSecond);
        run.pulseErrorFrames.push_back(placed - (secondStart - t0) * kRate);
        if (stamp.send && run.firstSent < 0) run.firstSent = int(run.pulses.size());
        run.pulses.push_back(stamp);
    }
    return run;
}

TEST(GpsTimeStamper, SettlesOntoTheSecondsAndStampsThem)
{
    StamperFixture f;
    f.stamper->start();
    const StampRun run = simulate(f, 45.0);
    ASSERT_GT(run.pulses.size(), 40u);
    for (std::size_t i = 1; i < run.pulses.size(); ++i)
        EXPECT_EQ(run.pulses[i].code, run.pulses[i - 1].code + 1) << i;
    // The first pulse acquires; each later one measures the offset of the
    // one before; stamps go out once more than 32 offsets were measured.
    EXPECT_EQ(run.firstSent, 33);
    // Pulse i has measured i offsets, so index 33 is the first with more than 32. If no stamp was
    // sent, -1 turns into the largest size_t and the loop body does not run.
    for (std::size_t i = std::size_t(run.firstSent); i < run.pulses.size(); ++i)
        EXPECT_LT(std::abs(run.pulseErrorFrames[i]), 200.0) << "pulse " << i << " within about 1 ms";
    EXPECT_TRUE(f.stamper->status().locked);
    EXPECT_EQ(f.stamper->status().state, 1);
    EXPECT_NEAR(f.stamper->status().measuredRate, 192000.0f, 0.5f);
}

TEST(GpsTimeStamper, DayChangeKeepsStamping)
{
    StamperFixture f;
    f.stamper->start();
    // 86380 is 20 seconds before midnight, so code 0 comes well inside the 45 seconds.
    const StampRun run = simulate(f, 45.0, 86380.0);
    bool wrapped = false;
    for (std::size_t i = 1; i < run.pulses.size(); ++i) {
        EXPECT_EQ(run.pulses[i].code, (run.pulses[i - 1].code + 1) % 86400) << i;
        wrapped = wrapped || run.pulses[i].code == 0;
    }
    EXPECT_TRUE(wrapped);
    f.flushLog();
    // Both sync errors contain this text, so a day change mistaken for a jump would be counted.
    EXPECT_EQ(f.capture->count("GPS pulse"), 0);
}

TEST(GpsTimeStamper, ReaderResetRequestStartsOver)
{
    StamperFixture f;
    f.stamper->start();
    simulate(f, 12.0);
    ASSERT_GT(f.stamper->smoothCount(), 5);
    f.receiver->resetRequest = true;
    // The clock starts again at t0. Three seconds hold three second starts, at 0.7, 1.7 and 2.7 s,
    // so the count stays below 5 only if the old one was dropped.
    simulate(f, 3.0);
    EXPECT_LT(f.stamper->smoothCount(), 5);
}

TEST(GpsTimeStamper, WrongSecondsRestartTheStampingAndARepeatedFarSecondIsDropped)
{
    StamperFixture f;
    f.stamper->start();
    // A second 30 s off and one an hour off, each with the true second landing
    // right behind it; later the same far second once more.
    f.receiver->arrivesOnSecondRead = {{43240, 43210}, {46820, 43220}};
    // Seconds 43210 and 43220 arrive as 43240 and 46820. When 43230 arrives as 46820 too, that
    // code has used up its switch, so the far second stays in place.
    const StampRun run = simulate(f, 40.0, 43200.0, {{43210, 43240}, {43220, 46820}, {43230, 46820}});
    f.flushLog();
    std::vector<std::string> errors;
    // Cuts off whatever the logger puts in front of the message. The expected list has two
    // entries, so the third wrong second must not log such an error.
    for (const std::string& line : f.capture->lines())
        if (line.find("GPS pul") != std::string::npos) errors.push_back(line.substr(line.find("GPS pul")));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "GPS pulses out of sync, expected 43211, received 43240",
                          "GPS pulse: expected 43221, received 46820, offset more than 60 seconds - switching off "
                          "until good pulses arrive again"}));
    // Each restart takes up the true seconds again.
    ASSERT_GT(run.pulses.size(), 35u);
    for (std::size_t i = 1; i < run.pulses.size(); ++i)
        EXPECT_EQ(run.pulses[i].code, run.pulses[i - 1].code + 1) << i;
    EXPECT_LT(f.stamper->smoothCount(), 20);
}

} // namespace
