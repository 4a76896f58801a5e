/*
 * Computes the tilt filter's coefficients from its time constants and runs the samples through up
 * to four first-order stages in series. configure derives the slope first, because section 1 uses
 * it as its time constant, while section 2 uses rc or rc2.
 */
#include "audio/device/tilt.h"

#include "config/error_report.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The reciprocal of a time constant that is in use, else 0.
float reciprocalInUse(float t)
{
    return (std::fabs(t) < Tilt::kSectionOff && t != 0.0f) ? 1.0f / t : 0.0f;
}

double sanitised(double s)
{
    if (std::isnan(s) || s <= -4e27 || s >= 4e27) return 0.0;
    return s < -3.9e27 ? -3.9e27 : s;
}

} // namespace

Tilt::Tilt(float rate) : sampleRate(rate) { configure(); }

void Tilt::reset()
{
    rc = slope = rc2 = 5.0f;
    strength = 1.0f;
    pole1 = 1.0;
    gain1 = 0.0;
    std::fill(std::begin(state), std::end(state), 0.0);
    rc2FollowsRc = true;
}

void Tilt::updateSlope()
{
    const float ia = reciprocalInUse(rc);
    const float ib = reciprocalInUse(rc2FollowsRc ? rc : rc2);
    // With rc 0.5 and a separate rc2 of 1.0 the reciprocals are 2 and 1, so the slope is 1. When
    // rc2 follows rc they are equal, and the slope becomes about -100000, which switches section 1
    // off.
    const float s = ia > ib ? 1.0f / std::max(1e-5f, ia - ib) : -1.0f / std::max(1e-5f, ib - ia);
    slope = std::min(5.0f, s);
}

void Tilt::section(float v, double& pole, double& gain) const
{
    // The negated comparison also catches NaN.
    if (!(std::fabs(v) <= kSectionOff) || v == 0.0f) {
        pole = gain = 0.0;
        return;
    }
    const float t = strength > 0.99 ? 2.0f * std::fabs(v) : std::fabs(v);
    const double dt = 1.0 / sampleRate;
    // This equals dt / (dt + t). At 192000 Hz with v = 0.5 and strength 1, t is 1.0 and o about
    // 0.0000052, so the pole lies just below 1.
    const double o = 1.0 - t / (dt + t);
    pole = 1.0 - strength * o;
    gain = v < 0.0f ? -o : o;
}

void Tilt::configure()
{
    for (double& s : state) s = sanitised(s);
    updateSlope();
    section(slope, pole1, gain1);
    section(rc2FollowsRc ? rc : rc2, pole2, gain2);
}

float Tilt::stage(float u, double pole, double gain, double& s)
{
    // The output needs the state from before this sample, so it is computed ahead of the update.
    const float y = u + static_cast<float>(pole * s);
    s = pole * s + gain * u;
    return y;
}

void Tilt::filter(const float* input, float* output, uint32_t n)
{
    const bool twoStages = strength > 0.99;
    for (uint32_t i = 0; i < n; ++i) {
        float x = input[i];
        if (!(x >= -4e9f && x <= 4e9f)) {
            ErrorReport::report("TILT: GOT NAN INPUT.", ErrorReport::NotANumber);
            output[i] = 0.0f;
            continue;
        }
        x = stage(x, pole1, gain1, state[0]);
        if (twoStages) x = stage(x, pole1, gain1, state[2]);
        x = stage(x, pole2, gain2, state[4]);
        if (twoStages) x = stage(x, pole2, gain2, state[6]);
        output[i] = x;
    }
}
