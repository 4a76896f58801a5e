#pragma once

#include <vector>

// Recovers the biphase symbols of the RDS in a composite: the 57 kHz
// subcarrier is mixed to baseband with a carrier at three times the tracked
// pilot phase, low-passed to the RDS band and decimated; each symbol is the
// difference of its two half-bit integrals, decided at the bit phase where
// the symbols are strongest. The bit clock is taken as steady: the bit length
// (within 150 ppm of the nominal one) and the phase that give the strongest
// symbols over the whole composite are used.
// The symbols are still differentially coded (see RdsBlockSync::pushSymbol).
std::vector<bool> demodulateRdsSymbols(const std::vector<float>& composite, double sampleRate);
