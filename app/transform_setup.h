#pragma once

// Makes the process's real-FFT set-ups through prepare. When one cannot be
// made, the error record says so and is marked fatal, so the interface shows
// it; the program runs on, and what needs the missing transform stays idle.
// Returns whether every set-up exists.
bool prepareTransforms(bool (*prepare)());
// The same with the platform's transforms.
bool prepareTransforms();
