#pragma once

#include "audio/demod/demod_kernels.h"
#include "audio/demod/mpx_demodulator.h"
#include "config/instance_config.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

// What the demodulator made of a composite: sample i of every output belongs
// to input sample i (the pilot phase to sample i + 1).
struct DemodOutputs {
    std::vector<float> left, right, quadrature, pilotPhase, rds, composite;
    std::vector<bool> rdsOnCosine;      // per frame
    std::vector<float> pilotFrequency;  // loop frequency after each frame, rad/sample
    float pilotPower = 0.0f;
};

// Feeds a composite through a demodulator the way the demodulator thread does:
// in chunks, one frame whenever 4096 samples are unread, and after each frame
// the finished samples of the five outputs.
inline DemodOutputs demodulate(TarvocomInstanceConfig& config, const std::vector<float>& composite,
                               const DemodKernels& kernels = selectedDemodKernels())
{
    auto demodulator = std::make_unique<MpxDemodulator>(&config, kernels);
    demodulator->configure(192000);
    DemodOutputs out;
    std::vector<float> chunk(kDemodHop);
    const auto take = [&](MpxDemodulator::Ring& ring, std::vector<float>& into, uint32_t n) {
        ring.read(chunk.data(), n, n);
        into.insert(into.end(), chunk.begin(), chunk.begin() + n);
    };
    for (std::size_t at = 0; at < composite.size(); at += 1024) {
        const auto n = static_cast<uint32_t>(std::min<std::size_t>(1024, composite.size() - at));
        demodulator->inputBuffer.write(composite.data() + at, n);
        while (demodulator->inputBuffer.available() >= kDemodFrameLength) {
            demodulator->process();
            const auto finished = static_cast<uint32_t>(demodulator->leftReconstructionBuffer.available());
            take(demodulator->leftReconstructionBuffer, out.left, finished);
            take(demodulator->rightReconstructionBuffer, out.right, finished);
            take(demodulator->quadReconstructionBuffer, out.quadrature, finished);
            take(demodulator->pilotOutputBuffer, out.pilotPhase, finished);
            take(demodulator->rdsReconstructionBuffer, out.rds, finished);
            out.composite.insert(out.composite.end(), demodulator->rawHop(), demodulator->rawHop() + finished);
            out.rdsOnCosine.push_back(demodulator->rdsOnCosine());
            out.pilotFrequency.push_back(demodulator->pilotLoop().frequency);
        }
    }
    out.pilotPower = demodulator->pilotPower();
    return out;
}

// Amplitude of the component at a frequency in samples [from, to), by a
// least-squares fit of a sine and a cosine.
inline double toneAmplitude(const std::vector<float>& x, double frequency, std::size_t from, std::size_t to)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double angle = 2.0 * std::numbers::pi * frequency * double(n) / 192000.0;
        const double s = std::sin(angle);
        const double c = std::cos(angle);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::hypot(a, b);
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) sum += double(x[n]) * x[n];
    return std::sqrt(sum / double(to - from));
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }
