#pragma once

#include <array>
#include <cstddef>

// The N-point Hamming windows of the legacy encoder's analyses. The values are
// stored data: they follow 25/46 - 21/46 cos(2 pi n / (N - 1)) with the cosine
// taken in single precision, so they are symmetric only to about 1e-7, and the
// reconstructed samples of stream format 0 depend on every bit of them.
template <std::size_t N>
struct HammingWindowValues;

template <>
struct HammingWindowValues<16> {
    static constexpr std::array<double, 16> kWindow{
        0.08695652173913043,  0.12642491252525995, 0.2380056122074956,  0.40240529503511346,
        0.5911977976236654,   0.7717391576455986,  0.9128121370854585,  0.9900239161823106,
        0.9900238889714945,   0.9128120826638263,  0.7717390896185584,  0.5911977193925692,
        0.40240522700807324,  0.23800553057504736, 0.12642485810362775, 0.08695652173913043};
};

template <>
struct HammingWindowValues<6> {
    static constexpr std::array<double, 6> kWindow{0.08695652173913043, 0.40240529503511346, 0.9128121370854585,
                                                   0.9128120826638263,  0.40240522700807324, 0.08695652173913043};
};

template <std::size_t N>
struct alignas(64) HammingWindowFilter {
    static constexpr double kNormalisation = 1.0 / static_cast<double>(N);
    std::array<double, N> window = HammingWindowValues<N>::kWindow;

    // v[n] *= w[n] for the N values.
    void apply(double* v) const
    {
        for (std::size_t n = 0; n < N; ++n) v[n] *= window[n];
    }

    // A vector of 8 taken at every second point: its even elements get every
    // fourth weight (w[0], w[4], w[8], w[12]); the odd ones stay as they are.
    void applyDecimated(double* v) const
        requires(N == 16)
    {
        for (std::size_t k = 0; k < 4; ++k) v[2 * k] *= window[4 * k];
    }

    // The window on single-precision values: products in double precision,
    // rounded back.
    void applyDecimated(float* v) const
        requires(N == 6)
    {
        for (std::size_t n = 0; n < N; ++n) v[n] = static_cast<float>(static_cast<double>(v[n]) * window[n]);
    }
};
