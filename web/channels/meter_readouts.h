#pragma once

#include <array>
#include <cstdint>

class PDisplayOne;
class PDisplayTwo;

// The meter values of one client slot as the records send them: a value
// that is not a finite number of sane size reads 0 (and is reported in the
// process-wide error record), and a meter with a decibel scale gets its
// values converted onto it. Negative values (no value) are kept.

// main, extra, overlay, gate, median.
std::array<float, 5> readDisplayOneValues(const PDisplayOne& meter, int slot);
// main, extra, overlay, gate, median, each as bar 0 then bar 1.
std::array<float, 10> readDisplayTwoValues(const PDisplayTwo& meter, int slot);
// The colour code of a bar: the hold colour while its hold counter runs
// (every read counts one down), else the fixed or the base colour.
int32_t readDisplayTwoColour(PDisplayTwo& meter, int bar);

// A meter value as one record word: 65535 for no value, else 16384 at the
// top of the meter, limited to 0..16384.
int32_t meterLevelWord(float level);
