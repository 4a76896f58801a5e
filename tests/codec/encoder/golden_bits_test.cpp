/*
 * Pins the output of three encoder classes to 64-bit hashes. fingerprint() drives one encoder
 * through 20 blocks of fixed input and folds keyframe fields, indices and the silence flag into
 * the hash that the tap also feeds with reconstructed values and energy. The hash depends on
 * order, so adding, dropping or moving an add call changes the pinned numbers. Values go in as raw
 * bytes, so even a last-bit rounding difference shows.
 */
#include "codec/encoder/encoder.h"
#include "codec/encoder/legacy_encoder.h"

#include "config/instance_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// A fixed fingerprint of everything an encoder emits and reconstructs for a
// fixed input: a change of any bit of the coded stream (an operation order, a
// rounding, a constant) shows here before it reaches a decoder.
struct Fingerprint : ReconstructionTap {
    uint64_t hash = 1469598103934665603ull;
    void add(const void* data, size_t bytes)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        // Xor first, then multiply, with unsigned wrap-around modulo 2^64. A zero byte still
        // changes the hash through the multiplication.
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    }
    void onBlockReconstructed(std::span<const double> l, std::span<const double> r, std::span<const double> q,
                              float energy) override
    {
        add(l.data(), l.size_bytes());
        add(r.data(), r.size_bytes());
        add(q.data(), q.size_bytes());
        add(&energy, sizeof energy);
    }
};

// Smoothed pseudo-random input from integer arithmetic only, the same on every machine.
std::vector<float> testSignal(size_t n, uint32_t seed, float gain)
{
    std::vector<float> out(n);
    float y = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned overflow wraps modulo 2^32, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so x lies in [-0.5, 0.5).
        const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        // With |x| at most 0.5, |y| stays within about 5 * gain: 1.5 for a gain of 0.3.
        y = 0.9f * y + gain * x;
        out[i] = y;
    }
    return out;
}

template <typename E>
uint64_t fingerprint(int32_t format, int32_t bitRate, bool plus)
{
    TarvocomInstanceConfig config;
    auto encoder = std::make_unique<E>(&config);
    Fingerprint tap;
    encoder->setReconstructionTap(&tap);
    std::vector<float> samples(3 * kMaxBlockSamples);
    std::vector<int32_t> indices(3 * kMaxBlockSamples);
    const auto left = testSignal(408 * 20, 1, 0.3f);
    const auto right = testSignal(408 * 20, 2, 0.2f);
    const auto quadrature = testSignal(408 * 20, 3, 0.01f);
    KeyframeEncoderSettings settings;
    settings.streamFormat = format;
    settings.bitRate = bitRate;
    settings.maxBitRate = bitRate;
    settings.plus = plus;
    for (int b = 0; b < 20; ++b) {
        // Keyframes fall on blocks 0 and 10, so the hash covers a reset of a fresh encoder and one
        // of an encoder with ten blocks of state.
        if (b % 10 == 0) {
            uint8_t fields[36] = {};
            // These 36 zero bytes are part of the pinned sequence too.
            tap.add(fields, sizeof fields);
            const int32_t width = encoder->resetForKeyframe(fields, settings);
            tap.add(fields, sizeof fields);
            tap.add(&width, sizeof width);
        }
        std::memcpy(samples.data(), left.data() + 408 * b, 408 * sizeof(float));
        std::memcpy(samples.data() + kMaxBlockSamples, right.data() + 408 * b, 408 * sizeof(float));
        std::memcpy(samples.data() + 2 * kMaxBlockSamples, quadrature.data() + 408 * b, 408 * sizeof(float));
        float energy = 0.0f;
        int32_t count = 0;
        const bool silent = encoder->encodeBlock(samples.data(), indices.data(), 408, energy, count);
        for (int c = 0; c < 3; ++c) tap.add(indices.data() + c * kMaxBlockSamples, 408 * sizeof(int32_t));
        tap.add(&silent, sizeof silent);
        // Sizes cycle through 300, 340, 380, 420 and 460 bytes. At 320 kbit/s, where 425 bytes
        // meet the budget, the rate control sees four blocks under it and one over.
        const int32_t bytes = 300 + 40 * (b % 5);
        // LegacyEncoder's updateRate takes no sample count; if constexpr compiles only the call
        // that fits E.
        if constexpr (std::is_same_v<E, LegacyEncoder>)
            encoder->updateRate(10625, static_cast<uint32_t>(bytes), energy, static_cast<uint32_t>(count));
        else
            encoder->updateRate(10625, bytes, 816, energy, static_cast<uint32_t>(count));
    }
    return tap.hash;
}

TEST(GoldenBits, EncodersEmitTheirPinnedStreams)
{
    // A mismatch says that some bit changed, not which one; the hash covers all 20 blocks at once.
    EXPECT_EQ(fingerprint<DoubleEncoder>(1, 320, false), 15548352676017544864ull);
    EXPECT_EQ(fingerprint<DoubleEncoder>(2, 576, false), 12198020633058752607ull);
    EXPECT_EQ(fingerprint<FloatEncoder>(3, 320, false), 2049436834477002334ull);
    EXPECT_EQ(fingerprint<FloatEncoder>(3, 160, true), 10902424805280572759ull);
    EXPECT_EQ(fingerprint<LegacyEncoder>(0, 320, false), 12431498492169311739ull);
}

} // namespace
