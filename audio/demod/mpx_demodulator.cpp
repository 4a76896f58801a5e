#include "audio/demod/mpx_demodulator.h"

#include "audio/demod/demod_kernels.h"
#include "config/instance_config.h"
#include "platform/real_fft.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFrameOrder = 12;  // 4096-point transforms

void copyWork(float* destination, const float* source)
{
    std::memcpy(destination, source, sizeof(float) * kDemodWorkLength);
}

} // namespace

MpxDemodulator::MpxDemodulator(TarvocomInstanceConfig* config)
    : MpxDemodulator(config, selectedDemodKernels())
{
}

MpxDemodulator::MpxDemodulator(TarvocomInstanceConfig* config, const DemodKernels& kernels)
    : inputBuffer("MPXD.inputBuffer", config)
    , pilotReconstructionBuffer("MPXD.pilotReconstructionBuffer", config)
    , leftReconstructionBuffer("MPXD.leftReconstructionBuffer", config)
    , rightReconstructionBuffer("MPXD.rightReconstructionBuffer", config)
    , pilotOutputBuffer("MPXD.pilotOutputBuffer", config)
    , rdsReconstructionBuffer("MPXD.rdsReconstructionBuffer", config)
    , quadReconstructionBuffer("MPXD.quadReconstructionBuffer", config)
    , config_(config)
    , kernels_(kernels)
    , fft_(platform::RealFft::forOrder(kFrameOrder))
{
}

void MpxDemodulator::configure(uint32_t sampleRate)
{
    for (BandMask* mask : {&monoMask_, &pilotMask_, &rdsMask_}) {
        if (mask->rate != sampleRate) mask->build(sampleRate);
    }
    pll_.quadratureScale = pilotQuadratureScale(sampleRate);
}

void MpxDemodulator::reset()
{
    logLimited(resetReports_, config_->getLogger(), TarvoLogger::LogLevel::Info, "Demodulator reset");
    pilotReconstructionBuffer.reset();
    leftReconstructionBuffer.reset();
    rightReconstructionBuffer.reset();
    pilotOutputBuffer.reset();
    rdsReconstructionBuffer.reset();
    quadReconstructionBuffer.reset();
}

void MpxDemodulator::process()
{
    if (inputBuffer.available() < kDemodFrameLength) return;
    inputBuffer.read(frame_, kDemodFrameLength, kDemodHop);
    // Without its transform (a start-up failure, already reported as fatal)
    // the input is consumed and nothing comes out.
    if (fft_ == nullptr) return;
    std::memcpy(rawHop_, frame_, sizeof(rawHop_));
    kernels_.multiplyEdges(frame_, windows_.analysisWindow);

    // Transforms from one array into another take about half the work of
    // those in place (the library copies around its in-place real ones).
    fft_->forward(frame_, spectrum_);
    copyWork(monoWork_, spectrum_);
    kernels_.applyBandMask(monoMask_, monoWork_);
    fft_->inverse(monoWork_);

    trackPilot();
    demodulateSubcarriers();
}

uint32_t MpxDemodulator::takeOutputs(SourceFrame* destination, uint32_t count)
{
    const auto n = static_cast<uint32_t>(std::min<uint64_t>({leftReconstructionBuffer.available(), count, kDemodHop}));
    if (n == 0) return 0;
    leftReconstructionBuffer.read(leftWork_, n, n);
    rightReconstructionBuffer.read(rightWork_, n, n);
    pilotOutputBuffer.read(pilotWork_, n, n);
    rdsReconstructionBuffer.read(rdsSineWork_, n, n);
    quadReconstructionBuffer.read(quadratureWork_, n, n);
    for (uint32_t i = 0; i < n; ++i) {
        destination[i] = SourceFrame{leftWork_[i], rightWork_[i], quadratureWork_[i], pilotWork_[i], rdsSineWork_[i],
                                     rawHop_[i]};
    }
    return n;
}

void MpxDemodulator::trackPilot()
{
    copyWork(pilotWork_, spectrum_);
    kernels_.applyBandMask(pilotMask_, pilotWork_);
    fft_->inverse(pilotWork_);
    emitFrame(pilotWork_, pilotReconstructionBuffer);
    pilotReconstructionBuffer.read(pilotWork_, kDemodHop, kDemodHop);
    kernels_.trackPilot(pll_, pilotWork_, carrierPhase_, kDemodHop);
    pilotOutputBuffer.write(pilotWork_, kDemodHop);
}

void MpxDemodulator::demodulateSubcarriers()
{
    kernels_.mixSubcarriers(carrierPhase_, pll_.frequency * pll_.radiansToCycles, frame_, differenceWork_,
                            quadratureWork_, rdsSineWork_, rdsCosineWork_);
    bandLimit(differenceWork_, monoMask_);
    bandLimit(quadratureWork_, monoMask_);
    // The flag says which product carries more of the RDS (held in noise);
    // the baseband is taken along the RDS axis, whatever its phase. Energies
    // and axis are both taken on the spectra, so one inverse transform gives
    // the baseband.
    fft_->forward(rdsSineWork_, spectrum_);
    kernels_.applyBandMask(rdsMask_, spectrum_);
    fft_->forward(rdsCosineWork_, rdsCosineSpectrum_);
    kernels_.applyBandMask(rdsMask_, rdsCosineSpectrum_);
    float energies[3];
    kernels_.rdsEnergies(spectrum_, rdsCosineSpectrum_, energies);
    rdsChoice_.follow(energies);
    rdsAxis_.follow(energies);
    kernels_.rotateRds(spectrum_, rdsCosineSpectrum_, rdsAxis_.sineWeight, rdsAxis_.cosineWeight);
    fft_->inverse(spectrum_, rdsSineWork_);

    kernels_.stereoMatrix(monoWork_, differenceWork_, leftWork_, rightWork_);
    emitFrame(leftWork_, leftReconstructionBuffer);
    emitFrame(rightWork_, rightReconstructionBuffer);
    emitFrame(rdsSineWork_, rdsReconstructionBuffer);
    emitFrame(quadratureWork_, quadReconstructionBuffer);
}

void MpxDemodulator::bandLimit(float* work, const BandMask& mask)
{
    fft_->forward(work, spectrum_);
    kernels_.applyBandMask(mask, spectrum_);
    fft_->inverse(spectrum_, work);
}

template <uint32_t N>
void MpxDemodulator::emitFrame(float* work, SlidingWindow<N>& window)
{
    kernels_.multiplyEdges(work, windows_.synthesisWindow);
    window.overlapAdd(work);
}
