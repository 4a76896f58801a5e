#pragma once

#include <cstdint>

// Turns a noisy measurement into a slowly moving estimate. Both sums decay by
// `decay` before a sample is folded in with weight `gain`; in the inverse
// (harmonic) mode samples enter as reciprocals and the value is the reciprocal
// of their weighted mean. Owners set every field and reset it directly.
struct ExponentialAverager {
    bool inverse = false;
    double decay = 1.0;
    double gain = 0.0;
    double weightSum = 0.0;
    double valueSum = 0.0;
    int32_t skipCount = 0;

    static ExponentialAverager withGain(double gain, bool inverse)
    {
        ExponentialAverager a;
        a.inverse = inverse;
        a.gain = gain;
        a.decay = 1.0 - gain;
        return a;
    }

    void add(double x)
    {
        if (skipCount > 0) {
            --skipCount;
            return;
        }
        if (inverse) {
            if (x == 0.0) return;
            x = 1.0 / x;
        }
        weightSum = weightSum * decay + gain;
        valueSum = valueSum * decay + x * gain;
    }

    double value() const
    {
        if (!(weightSum > 0.0)) return 0.0;
        if (!inverse) return valueSum / weightSum;
        return valueSum == 0.0 ? 0.0 : weightSum / valueSum;
    }

    // Empty: the value is 0 until a sample comes, then exactly that sample.
    void empty(int32_t skip)
    {
        weightSum = 0.0;
        valueSum = 0.0;
        skipCount = skip;
    }

    // Seeded so that the value is v, at weight w.
    void seed(double v, double w, int32_t skip)
    {
        weightSum = w;
        valueSum = inverse ? w / v : w * v;
        skipCount = skip;
    }
};
