#pragma once

#include "audio/demod/band_mask.h"
#include "audio/demod/demod_windows.h"
#include "audio/demod/pilot_pll.h"
#include "audio/demod/rds_carrier_choice.h"
#include "audio/demod/rds_axis.h"
#include "audio/demod/sliding_window.h"
#include "audio/sample_ring_buffer.h"
#include "audio/source_frame.h"
#include "logging/repeat_limiter.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"

#include <cstdint>

class TarvocomInstanceConfig;
struct DemodKernels;
namespace platform {
class RealFft;
}

inline constexpr uint32_t kDemodRingLength = 192000;  // one second of input at 192 kHz

// Turns the composite (MPX) signal into left, right, stereo quadrature, pilot
// phase and RDS baseband, one frame at a time. A frame is 4096 input samples;
// frames advance by 3072, so each one finishes 3072 samples of every output.
// All filtering happens on 4096-point spectra with zero-phase band masks, so
// every output is time-aligned with the composite sample it came from; the
// frames are joined again by windowed overlap-add.
//
// Not thread-safe by itself: the owner runs process, configure and reset
// under one mutex. Only inputBuffer is written by another thread.
class MpxDemodulator : public AlignedNew, NonCopyable {
public:
    using Ring = SampleRingBuffer<float, kDemodRingLength>;
    using Window = SlidingWindow<kDemodRingLength>;

    explicit MpxDemodulator(TarvocomInstanceConfig* config);
    // With a chosen variant of the hot loops (the processor's otherwise).
    MpxDemodulator(TarvocomInstanceConfig* config, const DemodKernels& kernels);

    // Builds the band masks and the pilot loop's quadrature scale for an input
    // sample rate. Leaves the loop state and the rings alone.
    void configure(uint32_t sampleRate);

    // Empties the output rings and windows (their positions, not their data).
    // The input ring, the loop, the pilot power and the RDS choice stay.
    void reset();

    // Demodulates one frame when 4096 input samples are unread; otherwise
    // does nothing.
    void process();

    // Takes up to count finished samples (at most 3072) from the five output
    // rings, as many as the left window holds, and assembles one record per
    // sample with the composite sample of the same instant. Reuses the work
    // arrays, so it runs between frames. Returns the number of records.
    uint32_t takeOutputs(SourceFrame* destination, uint32_t count);

    float pilotPower() const { return pll_.pilotPower; }
    bool rdsOnCosine() const { return rdsChoice_.onCosine; }
    const PilotPll& pilotLoop() const { return pll_; }
    const BandMask& monoMask() const { return monoMask_; }
    const BandMask& pilotMask() const { return pilotMask_; }
    const BandMask& rdsMask() const { return rdsMask_; }

    // The first 3072 samples of the latest frame, as read, before windowing:
    // the composite at the instants of the outputs that frame finished.
    const float* rawHop() const { return rawHop_; }

    Ring inputBuffer;                     // composite input, written by the input path
    SlidingWindow<kDemodFrameLength> pilotReconstructionBuffer;
    Window leftReconstructionBuffer;
    Window rightReconstructionBuffer;
    Ring pilotOutputBuffer;               // pilot phase of the next sample, in cycles
    Window rdsReconstructionBuffer;
    Window quadReconstructionBuffer;

private:
    void trackPilot();
    void demodulateSubcarriers();
    void bandLimit(float* work, const BandMask& mask);
    template <uint32_t N>
    void emitFrame(float* work, SlidingWindow<N>& window);

    TarvocomInstanceConfig* const config_;
    // A full output resets it with every frame; callers hold one lock.
    RepeatLimiter resetReports_{RepeatLimiter::kMinuteNs};
    const DemodKernels& kernels_;
    const platform::RealFft* const fft_;
    PilotPll pll_;
    DemodWindows windows_;
    BandMask monoMask_{0, 16500, 500};
    BandMask pilotMask_{18675, 19325, 150};
    BandMask rdsMask_{0, 2375, 150};
    RdsCarrierChoice rdsChoice_;
    RdsAxis rdsAxis_;

    alignas(64) float frame_[kDemodWorkLength]{};     // windowed; the mixing's input
    alignas(64) float spectrum_[kDemodWorkLength]{};  // the frame's, then each band limit's
    alignas(64) float rdsCosineSpectrum_[kDemodWorkLength]{};
    alignas(64) float monoWork_[kDemodWorkLength]{};
    alignas(64) float differenceWork_[kDemodWorkLength]{};
    alignas(64) float pilotWork_[kDemodWorkLength]{};
    alignas(64) float rdsSineWork_[kDemodWorkLength]{};
    alignas(64) float rdsCosineWork_[kDemodWorkLength]{};
    alignas(64) float quadratureWork_[kDemodWorkLength]{};
    alignas(64) float leftWork_[kDemodWorkLength]{};
    alignas(64) float rightWork_[kDemodWorkLength]{};
    alignas(64) float rawHop_[kDemodHop]{};
    // The pilot phase of frame samples 0..3071 from the loop, carried on over
    // 3072..4095 for the carriers of the whole frame.
    alignas(64) float carrierPhase_[kDemodFrameLength]{};
};
