/*
 * Precomputes sines and cosines of a phase and its multiples, in double precision, rounding to
 * float only when storing.
 */
#include "audio/demod/carrier_tables.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kSixPi = 18.84955592153876;
constexpr double kHalfPi = 1.5707963267948966;

} // namespace

CarrierTables::CarrierTables()
{
    for (uint32_t i = 0; i < kCarrierEntries; ++i) {
        const double x = double(i) / double(kCarrierSteps);
        // The eighth of a cycle added to x is a quarter turn at the doubled rate, making the last
        // value cos(x * kFourPi).
        carrierTable[i] = CarrierEntry{
            static_cast<float>(std::sin(x * kTwoPi)),
            static_cast<float>(std::sin(x * kFourPi)),
            static_cast<float>(std::sin(x * kSixPi)),
            static_cast<float>(std::sin((x + 0.125) * kFourPi)),
        };
        cos3Table[i] = static_cast<float>(std::sin(x * kSixPi + kHalfPi));
    }
}
