/*
 * Synthesises one signal and writes each block of it to both histories from a worker thread. The
 * constructor sets the rates before the thread starts; the destructor raises the stop flag under
 * the mutex, wakes the thread and joins it, so both histories must outlive the feeder.
 */
#include "test_signal_feeder.h"

#include "params/old_samples.h"

#include <array>
#include <chrono>
#include <cmath>

namespace {

constexpr int kBlock = 1920;  // 10 ms at 192 kHz
constexpr double kTwoPi = 6.283185307179586;

} // namespace

TestSignalFeeder::TestSignalFeeder(OldSamples& wave, OldSamples& mpx) : wave_(wave), mpx_(mpx)
{
    wave_.setRates(kRate);
    mpx_.setRates(kRate);
    thread_ = std::thread([this] { run(); });
}

TestSignalFeeder::~TestSignalFeeder()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TestSignalFeeder::run()
{
    std::array<float, kBlock> block{};
    double tonePhase = 0.0;
    double pilotPhase = 0.0;
    long long written = 0;
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const double seconds = static_cast<double>(written) / kRate;
        // Swings between 100 and 700 Hz once in 4 seconds of written signal, counted in samples
        // and not by the clock.
        const double toneHz = 400.0 + 300.0 * std::sin(kTwoPi * seconds / 4.0);
        for (float& sample : block) {
            tonePhase += kTwoPi * toneHz / kRate;
            pilotPhase += kTwoPi * 19000.0 / kRate;
            sample = static_cast<float>(0.45 * std::sin(tonePhase) + 0.08 * std::sin(pilotPhase) +
                                        0.05 * std::sin(3.0 * pilotPhase));
        }
        // Dropping whole turns keeps the phases small without a jump in the signal, also where the
        // pilot phase is tripled.
        tonePhase = std::fmod(tonePhase, kTwoPi);
        pilotPhase = std::fmod(pilotPhase, kTwoPi);
        wave_.writeBlock(block.data(), kBlock);
        mpx_.writeBlock(block.data(), kBlock);
        written += kBlock;
        // Counted from the last deadline and not from now, so that a late block is caught up and
        // delays do not add up.
        next += std::chrono::milliseconds(10);
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}
