#pragma once

// Keeps the messages of the libraries under PortAudio (ALSA's and JACK's)
// off the program's standard error: every initialisation probes devices and
// servers that are not there, and each miss prints lines of its own (some
// forty per re-initialisation without a sound card). PortAudio reports the
// failures that matter through its own results, which the program logs.
// Called around each initialisation of PortAudio, on its service thread.
void silenceAudioLibraryMessages();
