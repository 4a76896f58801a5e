#pragma once

#include <cstdint>

class PWave;

// Places a short waveform window so that its middle falls on the highest
// point of a smoothed copy of the samples that arrived since the client's
// previous search, and keeps the advance of that point for scrolling.
// Leaves the result in PWave::triggerOffset[slot + clientOffset], in seconds
// back from the client's position. n is the window length in samples.
void findTrigger(PWave& wave, int slot, int32_t n);
