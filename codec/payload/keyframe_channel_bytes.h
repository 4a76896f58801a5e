#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// How a keyframe's channel state field turns encoder state into bytes and
// back. A receiver restores every byte to the value given here, and the
// encoder continues from exactly that value, so both hold the same state.
// Formats 1 and 2 compute in double precision, format 3 in single precision
// (instantiate with float); the legacy encoder of format 0 has its own rules.
namespace keyframe_bytes {

inline constexpr double kHistoryScale = 128.0; // the predictor state's keyframe scale

template <class T>
uint8_t historyByte(T x)
{
    const T v = x * T(kHistoryScale) + T(128.5);
    if (!(v > T(0))) return 0;
    return v >= T(255) ? 255 : uint8_t(v);
}

template <class T>
T restoreHistory(uint8_t b)
{
    return (T(b) - T(128)) / T(kHistoryScale);
}

template <class T>
uint8_t powerByte(T power)
{
    const T v = std::sqrt(power) * T(255);
    if (!(v > T(0))) return 0;
    return v >= T(255) ? 255 : uint8_t(v);
}

template <class T>
T restorePower(uint8_t b)
{
    const T r = T(b) / T(255);
    return r * r;
}

template <class T>
uint8_t scaleByte(T stepScale)
{
    const T v = std::sqrt(stepScale / T(2)) * T(255);
    if (!(v > T(0))) return 0;
    return v >= T(255) ? 255 : uint8_t(v);
}

template <class T>
T restoreScale(uint8_t b)
{
    const T r = T(b) / T(255);
    return T(2) * (r * r);
}

// Stream format 0.
inline uint8_t legacyHistoryByte(double x)
{
    const double v = std::clamp(x, -1.0, 1.0) * 128.0 + 128.0;
    return v >= 255.0 ? 255 : uint8_t(v);
}

inline double legacyRestoreHistory(uint8_t b) { return (double(b) - 128.0) * 0.0078125; }

inline uint8_t legacyPowerByte(double power)
{
    const double v = std::min(20.0 * power, 1.0) * 255.0;
    return v > 0.0 ? uint8_t(v) : 0;
}

inline double legacyRestorePower(uint8_t b) { return double(b) * (1.0 / 255.0) * 0.05; }

inline uint8_t legacyScaleByte(double stepScale)
{
    const double v = std::min(std::sqrt(stepScale) * 0.125, 1.0) * 255.0;
    return v > 0.0 ? uint8_t(v) : 0;
}

inline double legacyRestoreScale(uint8_t b)
{
    const double r = double(b) * 8.0 * (1.0 / 255.0);
    return r * r;
}

} // namespace keyframe_bytes
