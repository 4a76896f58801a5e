#pragma once

#include "audio/audio_source.h"
#include "audio/demod/mpx_demodulator.h"
#include "audio/source_frame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The audio source whose input is the whole composite (MPX) signal. Its
// demodulator thread turns the composite that the input path writes into
// SourceFrame records of the audio source's input ring, one frame (3072
// records) per pass, and after every pass publishes the pilot level and the
// RDS phase choice. Still abstract: the sound-card source supplies start and
// stop and feeds pushInput.
class DemodulatingAudioSource : public AudioSource {
public:
    static constexpr uint32_t kFramesPerPass = kDemodHop;

    DemodulatingAudioSource(TarvocomInstanceConfig* config, BlockProcessor* processor);
    // Stops and joins the demodulator thread. The derived source has stopped
    // its input before this runs.
    ~DemodulatingAudioSource() override;

    // The input path, on the sound card's callback thread: one chunk of
    // conditioned composite. A change of the configured input rate first
    // rebuilds and resets the demodulator; then the chunk goes into the
    // demodulator's input ring, without taking the lock that a pass holds.
    void pushInput(const float* samples, uint32_t count);

    // Demodulates one frame and fills up to count records (at most 3072).
    // Returns the number filled. Called with the mutex held.
    uint32_t demodulateBlock(SourceFrame* destination, uint32_t count);

    const MpxDemodulator& demodulator() const { return *demodulator_; }

private:
    void demodThread();
    void publishPilotAndRds();

    std::atomic<bool> demodulatorRunning_{true};
    alignas(64) SourceFrame frames_[kFramesPerPass];
    const std::unique_ptr<MpxDemodulator> demodulator_;
    std::mutex mutex_;
    std::condition_variable condition_;
    uint32_t lastInputRate_ = 0;  // input path only; 0 makes the first chunk configure
    std::thread demodulatorThread_;
};
